/*
 * Builds the list of configured layers, keeps each one open through the map library and words the
 * reasons when that fails. A list entry becomes a record whose path already contains the login
 * part. Opening hands this full path to the library, while log lines get a path with the login cut
 * out and a reason with it masked. The library is loaded on first use, and the outcome, good or
 * bad, is kept for later calls.
 */
#include "service/model/Layers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "common/config/PasswordScramble.h"
#include "common/config/ServiceConfig.h"
#include "common/gis/GisLibraries.h"
#include "common/helpers/LibraryLoader.h"
#include "platform/com/ComError.h"
#include "platform/text/Text.h"
#include "platform/win32/Errors.h"
#include "platform/win32/MessageBox.h"
#include "service/log/LogMessages.h"

namespace qiro::service {

// Holds `log` by reference, so the sink must outlive this object. Answering IDOK lets the code
// that raised the message go on without a user.
LibraryErrorsToLog::LibraryErrorsToLog(const LogSink& log)
    : previous_(
          win32::SetMessageBoxSink([&log](win32::HWND, std::u16string_view text, std::u16string_view, win32::UINT) {
            log(text, false);
            return win32::IDOK;
          })) {}

// Puts back the sink found at construction, so nested objects have to end in reverse order.
LibraryErrorsToLog::~LibraryErrorsToLog() { win32::SetMessageBoxSink(std::move(previous_)); }

GisMapLibrary::Loader MapLibraryLoader(std::u16string_view file, uint16_t level) {
  return ServiceLibraryLoader<IGisRoot>(file, level, &gis::LoadMapLibrary);
}

IGisRoot* GisMapLibrary::Root(const LogSink& log) {
  // Set before loading, so a failed load is not repeated: later calls return null at once, with no
  // further log line.
  if (!tried_) {
    tried_ = true;
    root_ = loader_ ? loader_(log) : nullptr;
    if (root_) {
      try {
        root_->SetOption(kMapLibraryServiceOption);
      } catch (const com::ComError& e) {
        log(e.ErrorMessage(), true);  // the library works without it
      }
    }
  }
  return root_.Get();
}

namespace {

void Mask(std::u16string& text, std::u16string_view secret) {
  constexpr std::u16string_view kMask = u"***";
  // An empty text is found at every position, and the loop below would insert masks without end.
  if (secret.empty()) return;
  // The search resumes behind the inserted mask; otherwise a secret of "*" would be found in it
  // again and again.
  for (size_t at = text.find(secret); at != std::u16string::npos; at = text.find(secret, at + kMask.size()))
    text.replace(at, secret.size(), kMask);
}

// "%3A" and the like back to their characters (the login part's encoding).
std::u16string PercentDecoded(std::u16string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size(); ++i) {
    size_t used = 0;
    // Both characters after '%' must be hexadecimal digits, which `used` tells: "p%3Aq" becomes
    // "p:q", while "%zz" or a "%3" at the end stays as written.
    const int32_t c = s[i] == u'%' && i + 2 < s.size() ? text::ParseInt32(s.substr(i + 1, 2), 16, &used) : 0;
    if (used == 2) {
      out += char16_t(c);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::u16string FileReason(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return u"not found";
    case EACCES:
    case EPERM: return u"no access";
    default: return text::Utf8ToUtf16(std::generic_category().message(error));
  }
}

}  // namespace

std::u16string WithoutLogin(std::u16string text, const LayerRecord& layer) {
  const std::u16string_view login = layer.loginPart;
  const size_t colon = login.find(u':');
  // A login part without a colon holds no password to mask. For "user:pw@" the colon is at 4 and
  // the size is 8, so the password is the 2 characters from position 5.
  if (!layer.serverLayer || colon == std::u16string_view::npos || login.size() < colon + 2) return text;
  // "user:password@", both percent-encoded: mask the whole part, then the
  // password in either spelling.
  const std::u16string_view password = login.substr(colon + 1, login.size() - colon - 2);
  // The whole part goes first: with the password masked before it, the login would no longer match
  // and the user name would stay readable.
  Mask(text, login);
  Mask(text, password);
  Mask(text, PercentDecoded(password));
  return text;
}

std::u16string LayerNotOpenedReason(const LayerRecord& layer) {
  if (layer.serverLayer) return u"not found, no access or not a layer on the server";
  const std::string path = text::Utf16ToUtf8(layer.path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileReason(errno);
  if (!S_ISREG(st.st_mode)) return u"not a layer";
  // Write access is required too, so a file that may be read but not written is reported as "no
  // access".
  if (::access(path.c_str(), R_OK | W_OK) != 0) return FileReason(errno);
  return u"not a layer";
}

std::u16string LayerRecord::DisplayPath() const {
  // The size check keeps the subtraction below from wrapping around.
  if (!serverLayer || loginPart.empty() || path.size() < loginPart.size()) return path;
  // Cut by length: a password may itself contain '@'.
  const size_t at = LoginOffset(path.size() - loginPart.size());
  return path.substr(0, at) + path.substr(at + loginPart.size());
}

void ReadLayerList(const ConfigNode* layersElement, std::vector<LayerRecord>& layers) {
  if (!layersElement) return;
  for (const ConfigNode* e = layersElement->firstChild; e; e = e->nextSibling) {
    if (e->kind != kConfigElement || !text::EqualsNoCase(e->GetName(), kLayerElement)) continue;
    const std::u16string configured = e->GetAttribute(kLayerPath);
    if (configured.empty()) continue;
    LayerRecord record;
    if (text::StartsWithNoCase(configured, kServerLayerScheme)) {
      record.serverLayer = true;
      std::u16string password;
      // With the Windows login the password stays empty and the stored one is not decoded.
      if (!text::EqualsNoCase(e->GetAttribute(kLayerWinLogin), u"true"))
        DescramblePassword(e->GetAttribute(kLayerPassword), password);
      record.loginPart = LayerLoginPart(*e, password);
      record.path = InsertLoginPart(configured, record.loginPart);
    } else {
      record.path = configured;
    }
    // An entry that repeats an earlier one is passed over, since AddLayer refuses it.
    AddLayer(layers, record);
  }
}

bool AddLayer(std::vector<LayerRecord>& layers, const LayerRecord& record) {
  int32_t highest = 0;
  for (const LayerRecord& existing : layers) {
    if (existing.path == record.path && existing.serverLayer == record.serverLayer &&
        existing.loginPart == record.loginPart)
      return false;
    highest = std::max(highest, existing.LayerID);
  }
  layers.push_back(record);
  // One above the highest number in use and not the count plus one: with layers 1 and 3 left in
  // the list, the next is 4 and not a second 3.
  layers.back().LayerID = highest + 1;
  return true;
}

bool LayerRecord::OpenLayer(GisMapLibrary& library, const LogSink& log) {
  bool reopen = false;
  if (layer) {
    LONG state = 0;
    try {
      state = layer->GetState();
    } catch (const com::ComError& e) {
      log(e.ErrorMessage(), true);  // kept for the next attempt
      return false;
    }
    // -1 is the state of a living layer; any other value leads to release and reopening.
    if (state == -1) return true;
    layer.Reset();
    log(logmsg::LayerLost(LayerID), true);
    reopen = true;
  }
  IGisRoot* root = library.Root(log);
  if (!root) return false;
  std::u16string why;
  try {
    layer = root->OpenLayer(path);
  } catch (const com::ComError& e) {
    layer.Reset();
    why = e.ErrorMessage();
  }
  const bool ok = static_cast<bool>(layer);
  // The library's own message takes precedence; the reason is worked out here only when it gave
  // none.
  if (!ok && why.empty()) why = LayerNotOpenedReason(*this);
  // Needed because the library was given the path with the login and may quote it in its message.
  why = WithoutLogin(std::move(why), *this);
  const std::u16string display = DisplayPath();
  openLines.Log(log,
                reopen ? logmsg::ReopenLayer(display, ok, LayerID, why) : logmsg::OpenLayer(display, ok, LayerID, why),
                !ok, true);
  return ok;
}

}  // namespace qiro::service
