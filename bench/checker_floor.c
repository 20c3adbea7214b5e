/* The floor of a load check on Linux: the least any checker of a launcher's
 * folder has to do. It lists the folder once, and reads each file it needs
 * once, whole: the launcher and every DLL in the folder. Nothing is parsed.
 *
 *     bench_checker_floor FOLDER LAUNCHER_NAME
 *
 * Exits 0, or 1 when the folder or a file cannot be read.
 */
#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

static int ReadWhole(int folder, const char* name) {
  static char buffer[64 * 1024];
  int file = openat(folder, name, O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  ssize_t count;
  while ((count = read(file, buffer, sizeof buffer)) > 0) {
  }
  close(file);
  return count == 0;
}

static int IsDll(const char* name) {
  size_t length = strlen(name);
  return length > 4 && strcasecmp(name + length - 4, ".dll") == 0;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  DIR* listing = opendir(argv[1]);
  if (listing == NULL) return 1;
  int folder = dirfd(listing);
  int fine = ReadWhole(folder, argv[2]);
  struct dirent* entry;
  while ((entry = readdir(listing)) != NULL)
    if (IsDll(entry->d_name)) fine &= ReadWhole(folder, entry->d_name);
  closedir(listing);
  return fine ? 0 : 1;
}
