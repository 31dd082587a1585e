// The About dialog: the product picture "about.jpg" of the install directory, drawn on the screen
// at (0, 25) at its own size whenever the dialog paints, and a Continue button. Without a readable
// picture the dialog shows no picture and works as usual.
#pragma once

#include "compat/mfc/dialog.h"

class CAboutDlg : public CDialog {
 public:
  explicit CAboutDlg(CWnd* parent = nullptr);

  // The folder of "about.jpg", ending in '\'.
  void SetAboutDirectory(const CString& directory) { m_directory = directory; }

  // What the last paint did with the picture.
  enum class Picture { NotPainted, Shown, Missing, Unreadable };
  Picture LastPicture() const { return picture_; }

  CString m_directory;
  CStatic m_text;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  void OnPaint();
  void DrawPicture();
  Picture picture_ = Picture::NotPainted;
  DECLARE_MESSAGE_MAP()
};
