// The DLLs Windows treats apart, on both builds: the KnownDLLs, and the
// runtimes that come with installers of their own, which a fresh Windows
// lacks. (What a fresh Windows holds is in fresh_windows_dlls.cpp.)
//
// kRedistributables names them, from Microsoft's lists of the Visual C++
// runtime files an application redistributes (2002 to 2022: msvcr*,
// msvcp*, vcruntime140*, concrt140, vccorlib*, vcomp*, vcamp140, atl80 to
// atl110, mfc*) and the side-by-side files of the DirectX End-User Runtime
// (D3DX 9, 10 and 11, D3DCompiler 33 to 43, D3DCSX, XInput 1.1 to 1.3,
// XAudio 2.0 to 2.7, X3DAudio, XAPOFX, XACT); the host tests check that it
// holds every such DLL Wine implements, and that no fresh Windows' list
// holds one. GPU drivers bring vulkan-1.dll and opencl.dll: on no list.
#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "dll_search.h"

namespace {

// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs of
// Windows 10 and 11, and ntdll.dll, which is always the system's.
constexpr std::string_view kKnownDlls[] = {
    "advapi32.dll", "clbcatq.dll",  "combase.dll",  "comdlg32.dll", "coml2.dll",    "difxapi.dll",
    "gdi32.dll",    "gdiplus.dll",  "imagehlp.dll", "imm32.dll",    "kernel32.dll", "msctf.dll",
    "msvcrt.dll",   "normaliz.dll", "nsi.dll",      "ntdll.dll",    "ole32.dll",    "oleaut32.dll",
    "psapi.dll",    "rpcrt4.dll",   "sechost.dll",  "setupapi.dll", "shcore.dll",   "shell32.dll",
    "shlwapi.dll",  "user32.dll",   "wldap32.dll",  "ws2_32.dll",
};

// Both constants are string literals, so the pointers that RedistributableOf hands out stay valid
// for the whole run and nobody frees them. Each begins with "the", to be set into a sentence as it
// stands.
constexpr const char* kVisualCpp = "the Visual C++ Redistributable";
constexpr const char* kDirectX = "the DirectX End-User Runtime";

// One row of the table below. Both members are plain views of literals, which lets the whole table
// be built at compile time.
struct Redistributable {
  // The search key, in lower case with its extension. Rows must stay in byte order, not in order
  // of version numbers: "xactengine2_10.dll" stands between "xactengine2_1.dll" and
  // "xactengine2_2.dll", and "d3dx10.dll" before "d3dx10_33.dll", because '.' sorts before '_'. A
  // row put elsewhere can make the search miss it or its neighbours.
  std::string_view name;
  // Set in every row to one of the two constants above and never null, so a null result from
  // RedistributableOf can only mean that the name is not in the table.
  const char* installer;
};

// Sorted by name.
constexpr Redistributable kRedistributables[] = {
    {"atl100.dll", kVisualCpp},
    {"atl110.dll", kVisualCpp},
    {"atl80.dll", kVisualCpp},
    {"atl90.dll", kVisualCpp},
    {"concrt140.dll", kVisualCpp},
    {"d3dcompiler_33.dll", kDirectX},
    {"d3dcompiler_34.dll", kDirectX},
    {"d3dcompiler_35.dll", kDirectX},
    {"d3dcompiler_36.dll", kDirectX},
    {"d3dcompiler_37.dll", kDirectX},
    {"d3dcompiler_38.dll", kDirectX},
    {"d3dcompiler_39.dll", kDirectX},
    {"d3dcompiler_40.dll", kDirectX},
    {"d3dcompiler_41.dll", kDirectX},
    {"d3dcompiler_42.dll", kDirectX},
    {"d3dcompiler_43.dll", kDirectX},
    {"d3dcsx_42.dll", kDirectX},
    {"d3dcsx_43.dll", kDirectX},
    {"d3dx10.dll", kDirectX},
    {"d3dx10_33.dll", kDirectX},
    {"d3dx10_34.dll", kDirectX},
    {"d3dx10_35.dll", kDirectX},
    {"d3dx10_36.dll", kDirectX},
    {"d3dx10_37.dll", kDirectX},
    {"d3dx10_38.dll", kDirectX},
    {"d3dx10_39.dll", kDirectX},
    {"d3dx10_40.dll", kDirectX},
    {"d3dx10_41.dll", kDirectX},
    {"d3dx10_42.dll", kDirectX},
    {"d3dx10_43.dll", kDirectX},
    {"d3dx11_42.dll", kDirectX},
    {"d3dx11_43.dll", kDirectX},
    {"d3dx9_24.dll", kDirectX},
    {"d3dx9_25.dll", kDirectX},
    {"d3dx9_26.dll", kDirectX},
    {"d3dx9_27.dll", kDirectX},
    {"d3dx9_28.dll", kDirectX},
    {"d3dx9_29.dll", kDirectX},
    {"d3dx9_30.dll", kDirectX},
    {"d3dx9_31.dll", kDirectX},
    {"d3dx9_32.dll", kDirectX},
    {"d3dx9_33.dll", kDirectX},
    {"d3dx9_34.dll", kDirectX},
    {"d3dx9_35.dll", kDirectX},
    {"d3dx9_36.dll", kDirectX},
    {"d3dx9_37.dll", kDirectX},
    {"d3dx9_38.dll", kDirectX},
    {"d3dx9_39.dll", kDirectX},
    {"d3dx9_40.dll", kDirectX},
    {"d3dx9_41.dll", kDirectX},
    {"d3dx9_42.dll", kDirectX},
    {"d3dx9_43.dll", kDirectX},
    {"mfc100.dll", kVisualCpp},
    {"mfc100u.dll", kVisualCpp},
    {"mfc110.dll", kVisualCpp},
    {"mfc110u.dll", kVisualCpp},
    {"mfc120.dll", kVisualCpp},
    {"mfc120u.dll", kVisualCpp},
    {"mfc140.dll", kVisualCpp},
    {"mfc140u.dll", kVisualCpp},
    {"mfc80.dll", kVisualCpp},
    {"mfc80u.dll", kVisualCpp},
    {"mfc90.dll", kVisualCpp},
    {"mfc90u.dll", kVisualCpp},
    {"mfcm140.dll", kVisualCpp},
    {"mfcm140u.dll", kVisualCpp},
    {"msvcm80.dll", kVisualCpp},
    {"msvcm90.dll", kVisualCpp},
    {"msvcp100.dll", kVisualCpp},
    {"msvcp110.dll", kVisualCpp},
    {"msvcp120.dll", kVisualCpp},
    {"msvcp120_app.dll", kVisualCpp},
    {"msvcp140.dll", kVisualCpp},
    {"msvcp140_1.dll", kVisualCpp},
    {"msvcp140_2.dll", kVisualCpp},
    {"msvcp140_atomic_wait.dll", kVisualCpp},
    {"msvcp140_codecvt_ids.dll", kVisualCpp},
    {"msvcp70.dll", kVisualCpp},
    {"msvcp71.dll", kVisualCpp},
    {"msvcp80.dll", kVisualCpp},
    {"msvcp90.dll", kVisualCpp},
    {"msvcr100.dll", kVisualCpp},
    {"msvcr110.dll", kVisualCpp},
    {"msvcr120.dll", kVisualCpp},
    {"msvcr120_app.dll", kVisualCpp},
    {"msvcr70.dll", kVisualCpp},
    {"msvcr71.dll", kVisualCpp},
    {"msvcr80.dll", kVisualCpp},
    {"msvcr90.dll", kVisualCpp},
    {"vcamp140.dll", kVisualCpp},
    {"vccorlib110.dll", kVisualCpp},
    {"vccorlib120.dll", kVisualCpp},
    {"vccorlib140.dll", kVisualCpp},
    {"vcomp.dll", kVisualCpp},
    {"vcomp100.dll", kVisualCpp},
    {"vcomp110.dll", kVisualCpp},
    {"vcomp120.dll", kVisualCpp},
    {"vcomp140.dll", kVisualCpp},
    {"vcomp90.dll", kVisualCpp},
    {"vcruntime140.dll", kVisualCpp},
    {"vcruntime140_1.dll", kVisualCpp},
    {"vcruntime140_threads.dll", kVisualCpp},
    {"x3daudio1_0.dll", kDirectX},
    {"x3daudio1_1.dll", kDirectX},
    {"x3daudio1_2.dll", kDirectX},
    {"x3daudio1_3.dll", kDirectX},
    {"x3daudio1_4.dll", kDirectX},
    {"x3daudio1_5.dll", kDirectX},
    {"x3daudio1_6.dll", kDirectX},
    {"x3daudio1_7.dll", kDirectX},
    {"xactengine2_0.dll", kDirectX},
    {"xactengine2_1.dll", kDirectX},
    {"xactengine2_10.dll", kDirectX},
    {"xactengine2_2.dll", kDirectX},
    {"xactengine2_3.dll", kDirectX},
    {"xactengine2_4.dll", kDirectX},
    {"xactengine2_5.dll", kDirectX},
    {"xactengine2_6.dll", kDirectX},
    {"xactengine2_7.dll", kDirectX},
    {"xactengine2_8.dll", kDirectX},
    {"xactengine2_9.dll", kDirectX},
    {"xactengine3_0.dll", kDirectX},
    {"xactengine3_1.dll", kDirectX},
    {"xactengine3_2.dll", kDirectX},
    {"xactengine3_3.dll", kDirectX},
    {"xactengine3_4.dll", kDirectX},
    {"xactengine3_5.dll", kDirectX},
    {"xactengine3_6.dll", kDirectX},
    {"xactengine3_7.dll", kDirectX},
    {"xapofx1_0.dll", kDirectX},
    {"xapofx1_1.dll", kDirectX},
    {"xapofx1_2.dll", kDirectX},
    {"xapofx1_3.dll", kDirectX},
    {"xapofx1_4.dll", kDirectX},
    {"xapofx1_5.dll", kDirectX},
    {"xaudio2_0.dll", kDirectX},
    {"xaudio2_1.dll", kDirectX},
    {"xaudio2_2.dll", kDirectX},
    {"xaudio2_3.dll", kDirectX},
    {"xaudio2_4.dll", kDirectX},
    {"xaudio2_5.dll", kDirectX},
    {"xaudio2_6.dll", kDirectX},
    {"xaudio2_7.dll", kDirectX},
    {"xinput1_1.dll", kDirectX},
    {"xinput1_2.dll", kDirectX},
    {"xinput1_3.dll", kDirectX},
};

// Takes the half-open range from begin up to, but not including, end. The range must be sorted in
// byte order, as the search halves it at each step; in an unsorted one it could pass over a name
// that is there.
bool InSorted(const std::string_view* begin, const std::string_view* end, const std::string& name) {
  // The view borrows the characters of `name` for the length of the call, so nothing is copied to
  // compare them.
  return std::binary_search(begin, end, std::string_view(name));
}

}  // namespace

// The whole name must match, byte for byte: "ntdll.dll" is found, while "NTDLL.DLL" and "ntdll"
// are not. Callers therefore pass the name in lower case, with its extension and without a folder.
bool IsKnownDll(const std::string& name) {
  return InSorted(std::begin(kKnownDlls), std::end(kKnownDlls), name);
}

// Answers two questions at once: a null result says that the name is no redistributable, any other
// names the installer that brings it. As in IsKnownDll, the name must be in lower case.
const char* RedistributableOf(const std::string& name) {
  // lower_bound rather than binary_search, since the row itself is needed for its installer, not
  // just a yes or no. It finds the first row whose name is not less than the key; the comparison
  // takes the row first and the bare key second, the order in which lower_bound passes them.
  auto found = std::lower_bound(std::begin(kRedistributables), std::end(kRedistributables), std::string_view(name),
                                [](const Redistributable& entry, std::string_view key) { return entry.name < key; });
  // The row found may be only the place where the name would stand, so it is compared again:
  // "d3dx9_44.dll" lands on "mfc100.dll" and gives null. The end is tested first because a name
  // after the last row, such as "xinput1_4.dll", yields the end, which must not be read.
  return found != std::end(kRedistributables) && found->name == name ? found->installer : nullptr;
}

// The two pointers select the vector's range constructor, so the list holds all the names in table
// order. The vector is the caller's own, but its views point at literals and outlive it.
std::vector<std::string_view> KnownDllList() { return {std::begin(kKnownDlls), std::end(kKnownDlls)}; }

// Lists the names without their installers, in the table's sorted order.
std::vector<std::string_view> RedistributableList() {
  std::vector<std::string_view> names;
  // The rows are structs, so the names are picked out one by one instead of copied as a range;
  // each is a view of a literal, not of the row.
  for (const Redistributable& entry : kRedistributables) names.push_back(entry.name);
  return names;
}
