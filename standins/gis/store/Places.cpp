#include "standins/gis/store/Places.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "standins/gis/store/Names.h"
#include "standins/gis/store/Sqlite.h"

namespace qiro::gisstore {

namespace {

constexpr std::string_view kScheme = "qiro://";
constexpr std::string_view kOsLoginUser = "$dembf$";

std::string Hex(const unsigned char* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Refuses an odd length and any character that is not a hex digit, but turns empty input into an
// empty string, so callers check for emptiness themselves. Example: "4a" gives 4 * 16 + 10 = 74.
std::optional<std::string> Unhex(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// A slow, salted key derivation, so that the list does not give the
// passwords away cheaply.
constexpr int kHashIterations = 20000;

// The iteration count is a parameter because verification must repeat the count stored in the
// account line, which may differ from kHashIterations. Raising that constant therefore leaves
// existing lines valid.
std::string PasswordHash(std::string_view salt, std::string_view password, int iterations) {
  unsigned char digest[32];
  if (iterations < 1 ||
      PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations,
                        EVP_sha256(), sizeof digest, digest) != 1)
    throw StoreError(StoreCode::Sql, "password hash failed");
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

// Only the characters a caller must escape inside a login are decoded, so
// every other '%' stays as typed.
std::string DecodeLoginPart(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Two more characters must follow the '%', so a trailing "%4" stays as typed. Decoding happens
    // once: "%2540" becomes "%40" and not "@", because the scan goes on behind the decoded '%'.
    if (s[i] == '%' && i + 2 < s.size()) {
      std::string code{s[i + 1], s[i + 2]};
      for (auto& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      char decoded = code == "3A" ? ':' : code == "40" ? '@' : code == "2F" ? '/' : code == "25" ? '%' : 0;
      if (decoded) {
        out += decoded;
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

Places PlacesFromEnvironment() {
  // A variable that is set but empty counts as unset. With QIRO_ROOT=/srv the result is
  // /srv/var/lib/qiro-gis.
  if (const char* home = std::getenv("QIRO_GIS_HOME"); home && *home) return Places{home};
  std::string root = "/";
  if (const char* r = std::getenv("QIRO_ROOT"); r && *r) root = r;
  if (root.back() != '/') root += '/';
  return Places{root + "var/lib/qiro-gis"};
}

bool IsServerPath(std::string_view path) {
  return path.size() >= kScheme.size() && SameName(path.substr(0, kScheme.size()), kScheme);
}

std::optional<ServerPath> ParseServerPath(std::string_view path) {
  if (!IsServerPath(path)) return std::nullopt;
  std::string_view rest = path.substr(kScheme.size());
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  ServerPath result;
  result.rest = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash + 1));
  // Searching from the right lets an unescaped '@' stand in a password: "op:a@b@plant" splits into
  // the login "op:a@b" and the host "plant".
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view login = authority.substr(0, at);
    authority = authority.substr(at + 1);
    result.hasLogin = true;
    size_t colon = login.find(':');
    // The marker counts only without a colon and before decoding; with a colon it is an ordinary
    // user name with a password.
    if (colon == std::string_view::npos && login == kOsLoginUser) {
      result.osLogin = true;
    } else {
      // The login is split before it is decoded, so an escaped colon cannot act as the separator:
      // "a%3Ab:c" gives user "a:b" and password "c".
      result.user = DecodeLoginPart(login.substr(0, colon));
      if (colon != std::string_view::npos) result.password = DecodeLoginPart(login.substr(colon + 1));
    }
  }
  if (authority.empty()) return std::nullopt;
  result.host = std::string(authority);
  return result;
}

std::string ServerPath::Display() const {
  std::string out(kScheme);
  out += host;
  if (!rest.empty()) out += "/" + rest;
  return out;
}

std::string PathForDisplay(std::string_view path) {
  if (!IsServerPath(path)) return std::string(path);
  auto parsed = ParseServerPath(path);
  // A server path that does not parse may still contain a login, so none of its text is shown.
  return parsed ? parsed->Display() : std::string(kScheme) + "...";
}

std::string MapServerPath(const Places& places, const ServerPath& path) {
  if (!IsSafePathSegment(path.host)) throw StoreError(StoreCode::BadName, "the server name is not acceptable");
  std::string local = places.ServersRoot() + "/" + path.host;
  if (path.rest.empty()) return local;
  for (const auto& segment : SafeRelativeSegments(path.rest, "a server path")) local += "/" + segment;
  return local;
}

std::string CurrentOsUser() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // The lookup can return 0 and still find no entry, hence the second test. Both cases give an
  // empty name, which AccountAllows refuses.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
  return found->pw_name;
}

std::optional<AccountEntry> ParseAccountLine(std::string_view line) {
  std::vector<std::string_view> fields;
  // Fields are split at any run of whitespace, so a carriage return at the line end does no harm,
  // and a user name containing a space cannot form a valid account.
  for (size_t at = 0; at < line.size();) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    const size_t start = at;
    while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    if (at > start) fields.push_back(line.substr(start, at - start));
  }
  AccountEntry entry;
  if (fields.size() == 2 && fields[1] == "os") {
    entry.user = std::string(fields[0]);
    entry.osLogin = true;
    return entry;
  }
  if (fields.size() != 5 || fields[1] != "pbkdf2-sha256") return std::nullopt;
  const std::string_view rounds = fields[2];
  // At most seven digits keep std::stoi within int (9999999 at the highest); the real limit is
  // applied below.
  if (rounds.empty() || rounds.size() > 7) return std::nullopt;
  for (char c : rounds)
    if (c < '0' || c > '9') return std::nullopt;
  entry.iterations = std::stoi(std::string(rounds));
  auto salt = Unhex(fields[3]);
  auto hash = Unhex(fields[4]);
  // The hash must be exactly 32 bytes because AccountAllows compares that many without looking at
  // the length again.
  if (entry.iterations < 1 || entry.iterations > kMaxHashIterations || !salt || salt->empty() || salt->size() > 64 ||
      !hash || hash->size() != 32)
    return std::nullopt;
  entry.user = std::string(fields[0]);
  entry.salt = std::move(*salt);
  entry.hash = std::move(*hash);
  return entry;
}

bool AccountAllows(const Places& places, const ServerPath& path) {
  if (!path.hasLogin) return false;
  std::string user = path.osLogin ? CurrentOsUser() : path.user;
  // Covers a process without a user entry as well as a login such as ":pw" that has no user part.
  if (user.empty()) return false;
  std::ifstream in(places.AccountsFile());
  std::string line;
  while (std::getline(in, line)) {
    const std::optional<AccountEntry> entry = ParseAccountLine(line);
    // The kind of login must match too: a line "op os" does not admit op with a password. A user
    // may have several lines, and a later one is still tried when an earlier password does not
    // fit.
    if (!entry || entry->user != user || entry->osLogin != path.osLogin) continue;
    if (path.osLogin) return true;
    const std::string actual = PasswordHash(entry->salt, path.password, entry->iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not tell how
    // much of a hash matched.
    if (CRYPTO_memcmp(actual.data(), entry->hash.data(), actual.size()) == 0) return true;
  }
  return false;
}

std::string MakePasswordAccountLine(std::string_view user, std::string_view password) {
  unsigned char salt[16];
  if (RAND_bytes(salt, sizeof salt) != 1) throw StoreError(StoreCode::Sql, "no random salt");
  std::string saltBytes(reinterpret_cast<char*>(salt), sizeof salt);
  std::string hash = PasswordHash(saltBytes, password, kHashIterations);
  // The line has no line break at its end; whoever appends it to the list adds one. The salt takes
  // 32 hex digits and the hash 64.
  return std::string(user) + " pbkdf2-sha256 " + std::to_string(kHashIterations) + " " + Hex(salt, sizeof salt) + " " +
         Hex(reinterpret_cast<const unsigned char*>(hash.data()), hash.size());
}

std::string MakeOsAccountLine(std::string_view user) { return std::string(user) + " os"; }

std::string ResolveServerPath(const Places& places, std::string_view path) {
  auto parsed = ParseServerPath(path);
  if (!parsed) throw StoreError(StoreCode::BadName, "not a server path");
  // The account is checked before the path is mapped, so a refused caller gets Denied even for a
  // host or path that mapping would reject.
  if (!AccountAllows(places, *parsed)) throw StoreError(StoreCode::Denied, "access denied to " + parsed->Display());
  return MapServerPath(places, *parsed);
}

}  // namespace qiro::gisstore
