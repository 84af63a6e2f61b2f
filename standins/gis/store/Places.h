// Where the stand-in GIS keeps its files, and how server layer paths
// ("qiro://[login@]host/path") map onto them.
//
//   $QIRO_GIS_HOME (default $QIRO_ROOT/var/lib/qiro-gis, QIRO_ROOT default /)
//     servers/<host>/...        what "qiro://<host>/..." paths reach
//     servers/<host>/sources/   the data sources of that server
//     sources/                  the local data sources
//     accounts                  who may open server layers
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qiro::gisstore {

struct Places {
  std::string home;
  std::string ServersRoot() const { return home + "/servers"; }
  std::string AccountsFile() const { return home + "/accounts"; }
  std::string LocalSources() const { return home + "/sources"; }
  std::string HostSources(const std::string& host) const { return ServersRoot() + "/" + host + "/sources"; }
};
Places PlacesFromEnvironment();

// A parsed "qiro://" path. The login runs to the last '@' before the first
// '/' after the scheme, the user to the first ':' of the login; "%3A", "%40",
// "%2F" and "%25" in user and password are decoded. "$dembf$" stands for the
// operating-system login of the calling process.
struct ServerPath {
  std::string host;
  std::string rest;  // after "host/", may be empty
  bool hasLogin = false;
  bool osLogin = false;
  std::string user;
  std::string password;
  // The path without its login part: "qiro://host/rest".
  std::string Display() const;
};

bool IsServerPath(std::string_view path);
// nullopt when the path is not a server path or has no host.
std::optional<ServerPath> ParseServerPath(std::string_view path);
// The path safe to show: a server path without its login, others unchanged.
std::string PathForDisplay(std::string_view path);

// The local file a server path stands for; throws StoreError(BadName) when
// host or path would leave the servers folder.
std::string MapServerPath(const Places& places, const ServerPath& path);

// Account list: one line per account, "user pbkdf2-sha256 <iterations>
// <salt-hex> <hash-hex>" or "user os" (the operating-system login of that
// user). Passwords are never stored.
bool AccountAllows(const Places& places, const ServerPath& path);

// One line of the account list as read. A line that is not exactly one of
// the two forms, or whose hash would cost more than kMaxHashIterations
// rounds, is no account (nullopt) and admits nobody.
struct AccountEntry {
  std::string user;
  bool osLogin = false;
  int iterations = 0;
  std::string salt;  // bytes
  std::string hash;  // bytes (32)
};
inline constexpr int kMaxHashIterations = 1000000;
std::optional<AccountEntry> ParseAccountLine(std::string_view line);
std::string MakePasswordAccountLine(std::string_view user, std::string_view password);
std::string MakeOsAccountLine(std::string_view user);
// The operating-system user the process runs as.
std::string CurrentOsUser();

// Reads a server path's login and checks it against the account list, then
// maps it; throws StoreError(Denied) without naming the login.
std::string ResolveServerPath(const Places& places, std::string_view path);

}  // namespace qiro::gisstore
