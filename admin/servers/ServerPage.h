// What the three pages of the add-server dialog share: their
// OPCServerParams, life as a child page that deletes itself when its window
// goes, and small control helpers.
#pragma once

#include "admin/gisui/GisUiServices.h"
#include "admin/servers/ServerParams.h"
#include "common/gis/GisUi.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/Dialog.h"

namespace qiro::admin {

class COPCServerPage : public mfc::CDialog {
 public:
  // The template is translated by the language file.
  explicit COPCServerPage(mfc::UINT templateId);

  OPCServerParams m_params;
  // Set by the add-server dialog: the page deletes itself when its window
  // is destroyed, and knows its dialog.
  bool m_bChildPage = false;
  mfc::CWnd* m_pAddDialog = nullptr;

 protected:
  void PostNcDestroy() override;
  // The enable rules of the page's controls (its ON_UPDATE_COMMAND_UI).
  mfc::LRESULT OnKickIdle(mfc::WPARAM, mfc::LPARAM);
  // The account's edits are enabled while "Авторизация" is checked.
  void OnUpdateCredentials(mfc::CCmdUI* ui);
  // Enter and Escape belong to the dialog that holds the page.
  void OnOK() override {}
  void OnCancel() override {}
};

// BM_GETCHECK of control `id` is checked.
bool IsChecked(const mfc::CWnd& dialog, int id);
// Checks `id` and unchecks the other buttons of first..last.
void CheckRadio(const mfc::CWnd& dialog, int first, int last, int id);
void CheckButton(const mfc::CWnd& dialog, int id, bool checked);
mfc::CString ItemText(const mfc::CWnd& dialog, int id);
void SetItemText(const mfc::CWnd& dialog, int id, std::u16string_view text);
void ShowItem(const mfc::CWnd& dialog, int id, bool show);
void EnableItem(const mfc::CWnd& dialog, int id, bool enable);

}  // namespace qiro::admin
