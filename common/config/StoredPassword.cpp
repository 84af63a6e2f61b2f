/*
 * Turns the passwords of a document from scrambled to plain and back, on whichever nodes the
 * caller's walk visits. After a read, passwords are descrambled in place, and text that fails to
 * decode stays with a flag on its attribute. For a store, a copy is scrambled and rendered, so the
 * document stays plain. Cutting comes after the store and changes the document itself.
 */
#include "common/config/StoredPassword.h"

#include "common/config/PasswordScramble.h"
#include "common/doc/ByteBuffer.h"
#include "common/doc/ConfigWriter.h"
#include "platform/text/Text.h"

namespace qiro {
namespace {

// The password a store scrambles: non-empty and not kept as it was.
const char16_t* PasswordToScramble(const ConfigNode* owner) {
  const char16_t* password = owner->GetAttribute(kPasswordAttribute);
  // Null means nothing to scramble: the password is empty, or it is still scrambled text, which a
  // second pass would scramble twice.
  return *password && !IsPasswordKeptScrambled(owner) ? password : nullptr;
}

}  // namespace

void DescramblePasswords(ConfigTree* document, PasswordOwnerWalk walk) {
  walk(document, [](ConfigNode* owner) {
    ConfigNode* password = owner->FindChild(kFindAttributes, kPasswordAttribute);
    if (!password || ConfigStringLength(password->value) == 0) return;
    std::u16string plain;
    switch (DescramblePassword(ConfigStringView(password->value), plain)) {
      case DescrambleResult::Descrambled: owner->SetAttribute(kPasswordAttribute, plain.c_str()); break;
      case DescrambleResult::Failed: password->flag = kPasswordKeptScrambled; break;
      case DescrambleResult::Plain:
      case DescrambleResult::Empty: break;
    }
  });
}

bool IsPasswordKeptScrambled(const ConfigNode* owner) {
  const ConfigNode* password = owner->FindChild(kFindAttributes, kPasswordAttribute);
  if (!password || password->flag != kPasswordKeptScrambled) return false;
  std::u16string unused;
  // The flag alone does not decide: the text must still fail to decode, under the key in use now.
  return DescramblePassword(ConfigStringView(password->value), unused) == DescrambleResult::Failed;
}

std::optional<std::string> RenderWithScrambledPasswords(const ConfigTree* document, PasswordOwnerWalk walk) {
  ConfigNodePtr copy = MakeConfigTree();
  // The flags must come along, since PasswordToScramble reads them from the copy.
  copy->CopyFrom(document);
  walk(copy.get(), [](ConfigNode* owner) {
    if (const char16_t* password = PasswordToScramble(owner))
      owner->SetAttribute(kPasswordAttribute, ScramblePassword(password).c_str());
  });
  ByteBuffer buffer;
  if (!WriteConfigTree(copy.get(), buffer, kConfigWriteUtf8)) return std::nullopt;
  return std::string(buffer.Content());
}

void CutPasswordsAsStored(ConfigTree* document, PasswordOwnerWalk walk) {
  walk(document, [](ConfigNode* owner) {
    const char16_t* password = PasswordToScramble(owner);
    if (!password) return;
    // A password that fits comes back equal and is not set again.
    const std::u16string stored = text::Utf8ToUtf16(ScrambleTextBytes(password));
    if (stored != password) owner->SetAttribute(kPasswordAttribute, stored.c_str());
  });
}

}  // namespace qiro
