// Windows paths: the client's UTF-8 text converted to UTF-16 for the wide
// calls. The private temporary directory carries a protected access list with
// one entry, for the user the process runs as.
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/paths.h"
#include "platform/paths_win.h"
#include "platform/utf16_win.h"

namespace platform {

std::wstring utf8ToWide(const std::string &utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
  return wide;
}

std::string wideToUtf8(const std::wstring &wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

bool isValidUtf8(const std::string &text) {
  return text.empty() ||
         MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0) > 0;
}

bool namesNoFile(const std::string &path) { return path.find('\0') != std::string::npos || !isValidUtf8(path); }

namespace {

// CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9 (also with a superscript 1, 2 or
// 3): Windows opens the device for such a last part in any folder, in any case,
// with any extension and with spaces before it. Not so below "\\?\", where
// names are taken as they are.
bool isReservedDeviceName(const std::string &path) {
  if (path.rfind("\\\\?\\", 0) == 0) return false;
  const size_t slash = path.find_last_of("\\/");
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (slash == std::string::npos && base.size() >= 2 && base[1] == ':') base.erase(0, 2);  // "C:aux"
  base.resize(std::min(base.size(), base.find_first_of(".:")));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char &c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
  const std::string number = base.substr(3);
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool startsWithNoCase(const std::string &text, size_t at, const char *prefix) {
  for (size_t i = 0; prefix[i]; i++)
    if (at + i >= text.size() || std::toupper(static_cast<unsigned char>(text[at + i])) !=
                                     std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// "\\server\share\" from start, the server's name beginning at start; a path that
// ends before a share's first file names the server or the share itself.
WindowsPathForm uncForm(const std::string &path, size_t start, bool backslashOnly) {
  auto nextSeparator = [&](size_t from) {
    for (size_t i = from; i < path.size(); i++)
      if (path[i] == '\\' || (!backslashOnly && path[i] == '/')) return i;
    return std::string::npos;
  };
  const size_t afterServer = nextSeparator(start);
  if (afterServer == std::string::npos || afterServer == start) return {true, path.size()};
  const size_t afterShare = nextSeparator(afterServer + 1);
  if (afterShare == afterServer + 1) return {true, path.size()};
  if (afterShare == std::string::npos || afterShare + 1 == path.size()) return {true, path.size()};
  return {false, afterShare + 1};
}

}  // namespace

// Win32 turns "\\.\" and "//?/" into the device namespace; "\\?\" hands the rest
// to the system as it is, where "C:\", "UNC\" and "Volume{...}\" are file
// systems and anything else ("NUL", "pipe\x", "GLOBALROOT\...") an object such
// as a device. Under "\\?\" only a backslash separates.
WindowsPathForm windowsPathForm(const std::string &path) {
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    if (path.compare(0, 4, "\\\\?\\") == 0) {
      if (path.size() >= 7 && std::isalpha(static_cast<unsigned char>(path[4])) && path[5] == ':' && path[6] == '\\')
        return {false, 7};
      if (startsWithNoCase(path, 4, "UNC\\")) return uncForm(path, 8, true);
      if (startsWithNoCase(path, 4, "Volume{")) {
        const size_t close = path.find('}', 11);
        if (close != std::string::npos && close + 1 < path.size() && path[close + 1] == '\\') return {false, close + 2};
      }
      return {true, path.size()};
    }
    if (path.size() >= 3 && (path[2] == '.' || path[2] == '?') && (path.size() == 3 || isSeparator(path[3])))
      return {true, path.size()};
    return uncForm(path, 2, false);
  }
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
    return {false, path.size() >= 3 && isSeparator(path[2]) ? 3u : 2u};
  return {false, !path.empty() && isSeparator(path[0]) ? 1u : 0u};
}

std::string windowsFolderOf(const std::string &path) {
  const WindowsPathForm form = windowsPathForm(path);
  if (form.outsideFiles) return {};
  const bool backslashOnly = path.compare(0, 4, "\\\\?\\") == 0;
  auto separates = [&](char c) { return c == '\\' || (!backslashOnly && c == '/'); };
  size_t end = path.size();
  while (end > form.root && !separates(path[end - 1])) end--;
  while (end > form.root && separates(path[end - 1])) end--;
  return end > form.root ? path.substr(0, end) : std::string();
}

namespace {

// The entry at path opened for its attributes alone, a reparse point itself
// and not what it leads to unless follow. GetFileType tells a pipe or a
// character device from a file (GetFileAttributesW fails for them under
// wine, whose host FIFOs and devices look like files to it otherwise).
enum class Entry {
  Nothing,
  File,
  ReparsePoint,
  Other
};

Entry lookAtEntry(const std::wstring &path, bool follow) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, flags, nullptr);
  // Wine refuses to open a host socket so: ERROR_NO_SUCH_DEVICE, which
  // mingw-w64's headers do not name.
  constexpr DWORD kNoSuchDevice = 433;
  if (h == INVALID_HANDLE_VALUE && GetLastError() == kNoSuchDevice) return Entry::Other;
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  if (h != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(h);
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) attributes = info.FileAttributes;
    CloseHandle(h);
    if (type != FILE_TYPE_DISK) return Entry::Other;
  }
  // Not opened (not there, or not to this user), or a file system that keeps no tags.
  if (attributes == INVALID_FILE_ATTRIBUTES) attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Entry::Nothing;
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return Entry::Other;
  return attributes & FILE_ATTRIBUTE_REPARSE_POINT ? Entry::ReparsePoint : Entry::File;
}

// A path outside the file systems or with a device's name is never opened: an
// open of a pipe's name connects to it, and one of a port opens the port.
bool isOtherThanFile(const std::string &path, bool entryItself) {
  if (namesNoFile(path)) return false;
  if (windowsPathForm(path).outsideFiles || isReservedDeviceName(path)) return true;
  const std::wstring wide = utf8ToWide(path);
  const Entry entry = lookAtEntry(wide, false);
  if (entry != Entry::ReparsePoint) return entry == Entry::Other;
  return entryItself || lookAtEntry(wide, true) == Entry::Other;
}

}  // namespace

bool namesOtherThanFile(const std::string &path) { return isOtherThanFile(path, false); }

bool entryIsOtherThanFile(const std::string &path) { return isOtherThanFile(path, true); }

std::error_code makeParentFolders(const std::string &path) {
  // The folders that are not there, the deepest first, up to one that is or to
  // the root: std::filesystem takes "\\?\" and "\\.\" for folder names and
  // would walk up into them.
  std::vector<std::string> missing;
  for (std::string folder = windowsFolderOf(path); !folder.empty(); folder = windowsFolderOf(folder)) {
    const DWORD attributes = GetFileAttributesW(utf8ToWide(folder).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::make_error_code(std::errc::not_a_directory);
      break;
    }
    missing.push_back(folder);
  }
  std::error_code ec;
  for (auto folder = missing.rbegin(); folder != missing.rend() && !ec; ++folder)
    std::filesystem::create_directory(pathFromUtf8(*folder), ec);
  return ec;
}

std::filesystem::path pathFromUtf8(const std::string &utf8) { return std::filesystem::path(utf8ToWide(utf8)); }

std::string pathToUtf8(const std::filesystem::path &path) { return wideToUtf8(path.native()); }

bool pathExists(const std::string &path) { return !namesNoFile(path) && std::filesystem::exists(pathFromUtf8(path)); }

bool pathExists(const std::string &path, std::error_code &ec) {
  ec.clear();
  return !namesNoFile(path) && std::filesystem::exists(pathFromUtf8(path), ec);
}

std::FILE *openFile(const std::string &path, const char *mode) {
  if (namesNoFile(path)) return nullptr;
  return _wfopen(utf8ToWide(path).c_str(), utf8ToWide(mode).c_str());
}

bool replaceFile(const std::string &from, const std::string &to) {
  if (namesNoFile(from) || namesNoFile(to)) return false;
  return MoveFileExW(utf8ToWide(from).c_str(), utf8ToWide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

namespace {

struct LocalFreeDeleter {
  void operator()(void *p) const { LocalFree(p); }
};

std::string lastErrorText(const char *what) { return std::string(what) + " (error " + std::to_string(GetLastError()) + ")"; }

// "S-1-5-21-...": the user of the process's token.
std::wstring currentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) throw std::runtime_error(lastErrorText("OpenProcessToken"));
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<uint8_t[]> info(new uint8_t[size ? size : 1]);
  const bool ok = GetTokenInformation(token, TokenUser, info.get(), size, &size);
  CloseHandle(token);
  if (!ok) throw std::runtime_error(lastErrorText("GetTokenInformation"));
  wchar_t *text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(info.get())->User.Sid, &text))
    throw std::runtime_error(lastErrorText("ConvertSidToStringSidW"));
  std::unique_ptr<wchar_t, LocalFreeDeleter> keep(text);
  return text;
}

// The directory at path itself, not what a link or junction there leads to:
// false when it is none.
bool directoryIdentity(const std::wstring &path, uint64_t &volume, uint64_t &file) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  volume = info.dwVolumeSerialNumber;
  file = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace

bool isStillPrivateDirectory(const PrivateDirectory &dir) {
  uint64_t volume = 0, file = 0;
  return directoryIdentity(utf8ToWide(dir.path), volume, file) && volume == dir.volume && file == dir.file;
}

PrivateDirectory makePrivateTempDirectory(const std::string &namePrefix) {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error(lastErrorText("GetTempPathW"));

  // Protected (no entries inherited from the temporary directory), full access
  // for the current user alone, inherited by what is made inside.
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + currentUserSid() + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    throw std::runtime_error(lastErrorText("ConvertStringSecurityDescriptorToSecurityDescriptorW"));
  std::unique_ptr<void, LocalFreeDeleter> keep(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};

  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  uint64_t seed = uint64_t(counter.QuadPart) ^ (uint64_t(GetCurrentProcessId()) << 32);
  for (int attempt = 0; attempt < 100; attempt++) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    wchar_t suffix[7];
    for (int i = 0; i < 6; i++) suffix[i] = L"abcdefghijklmnopqrstuvwxyz0123456789"[(seed >> (10 + 5 * i)) % 36];
    suffix[6] = 0;
    const std::wstring path = std::wstring(base) + utf8ToWide(namePrefix) + suffix;
    // CreateDirectoryW fails on an existing name, so nothing planted there is taken.
    if (CreateDirectoryW(path.c_str(), &attributes)) {
      PrivateDirectory made{wideToUtf8(path)};
      if (!directoryIdentity(path, made.volume, made.file))
        throw std::runtime_error("cannot open the private temporary directory " + made.path + ": " +
                                 lastErrorText("CreateFileW"));
      return made;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      throw std::runtime_error("cannot create a private temporary directory in " + wideToUtf8(base) + ": " +
                               lastErrorText("CreateDirectoryW"));
  }
  throw std::runtime_error("cannot create a private temporary directory in " + wideToUtf8(base));
}

}  // namespace platform
