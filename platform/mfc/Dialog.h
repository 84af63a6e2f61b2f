// Dialogs from templates: modal (DoModal) and modeless (Create, also as a
// child page), from a template id of the resources or from a template in
// memory (a translated one). Controls are created in template order, which
// is also their z-order and tab order; combo boxes get their dialog-init
// items. UpdateData runs DoDataExchange; loading never raises change
// notifications.
#pragma once

#include <exception>

#include "platform/mfc/Controls.h"
#include "platform/mfc/Resources.h"
#include "platform/mfc/Wnd.h"

namespace qiro::mfc {

// The dialog class name of the window layer.
inline constexpr char16_t kDialogClass[] = u"#32770";

// Thrown by CDataExchange::Fail: ends UpdateData with FALSE.
class CUserException : public std::exception {
 public:
  const char* what() const noexcept override { return "data exchange failed"; }
};

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  int m_idLastControl = 0;

  // The control with that id (the last one is remembered for Fail's focus).
  CWnd* PrepareCtrl(int id);
  CWnd* PrepareEditCtrl(int id) { return PrepareCtrl(id); }
  // Puts the focus on the last prepared control and throws CUserException.
  [[noreturn]] void Fail();
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
// The radio group starting at `id` (up to the next WS_GROUP): the index of
// the checked button, -1 when none.
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& value);
// Attaches `control` to the dialog's control (once).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// How a dialog runs modally: the binding's toolkit loop. Without one, the
// layer's own queue loop runs until EndDialog.
class ModalLoop {
 public:
  virtual ~ModalLoop() = default;
  virtual void Run(CWnd* dialog) = 0;
  virtual void End(CWnd* dialog, int result) = 0;
};
void SetModalLoop(ModalLoop* loop);

class CDialog : public CWnd {
 public:
  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  UINT m_nIDHelp = 0;
  UINT m_nTemplateId = 0;  // 0 when a template in memory is used
  // A template in memory (a translated one) and its dialog-init data; used
  // instead of the resources when set.
  const DialogTemplate* m_lpDialogTemplate = nullptr;
  const DlgInit* m_lpDialogInit = nullptr;
  CWnd* m_pParentWnd = nullptr;

  virtual INT_PTR DoModal();
  // Modeless, from the resources (or the template in memory when set).
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange* dx) {}
  // Works also from OnInitDialog: the dialog then never shows.
  void EndDialog(int result);
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  BOOL IsModal() const { return modal_; }
  int GetResult() const { return result_; }

  // The template the dialog is made from (memory first, then resources).
  const DialogTemplate* GetTemplate() const;
  const DlgInit* GetDlgInit() const;

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

 protected:
  // The object for a control of the template; the layer owns and deletes it.
  virtual CWnd* NewControl(const DialogItem& item);
  BOOL CreateFromTemplate(const DialogTemplate& t, const DlgInit* init, CWnd* parent, bool modal);
  DECLARE_MESSAGE_MAP()

 private:
  bool modal_ = false;
  bool ended_ = false;
  bool initialising_ = false;
  int result_ = 0;
};

// Property pages are shown as child dialogs of a page area, not in a sheet.
constexpr DWORD PSP_DLGINDIRECT = 0x1;
constexpr DWORD PSP_USETITLE = 0x8;

struct PROPSHEETPAGE {
  DWORD dwSize = 0;
  DWORD dwFlags = 0;
  UINT templateId = 0;
  const DialogTemplate* pResource = nullptr;  // with PSP_DLGINDIRECT
  std::u16string title;                       // with PSP_USETITLE
};

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(UINT templateId, UINT captionId = 0, UINT size = 0);
  PROPSHEETPAGE m_psp;
  // Creates the page as a modeless child dialog of `parent`, from the
  // in-memory template when PSP_DLGINDIRECT is set, else from the resources.
  BOOL CreatePage(CWnd* parent);
  BOOL OnSetActive() { return TRUE; }
  BOOL OnKillActive() { return UpdateData(TRUE); }
};

}  // namespace qiro::mfc
