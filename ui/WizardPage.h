// What every wizard page shares: the header picture, the title-bar minimize
// and close buttons painted over it, the Help menu button, the Close button,
// the close request with its busy guard, the Stop request and the chain in
// which pages create, show, hide and destroy one another.
#pragma once

#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include "ImageButton.h"
#include "MenuButton.h"
#include "SkinnedDialog.h"
#include "TitleBarButton.h"

namespace tarven {

enum class StandardButton { Help, Close, Next, Back, Stop };

class CWizardPage : public CSkinnedDialog {
    Q_OBJECT
public:
    explicit CWizardPage(QWidget* owner);

    // Builds the page's controls and initialises them (OnInitDialog), once.
    void Create();

    // Shows the page over its owner, at the owner's top-left corner.
    void ShowOverOwner();
    // The page goes away with its window; pointers to it become null.
    void DestroyWindow();

    // Handlers every page maps.
    void OnBnClickedHelp();
    void OnBnClickedClose();
    void OnBnClickedMinimize();
    // Shared by the preview and save pages.
    void OnBnClickedStop();

    // Gives a standard button its pair of pictures and its tooltip.
    static void SetStandardLook(CImageButton* button, StandardButton kind);
    // Opens the product's web page when the build names one.
    static void OpenProductWebPage();

protected:
    // Creates the page's controls in tab order, with the frame's helpers.
    virtual void CreateControls() = 0;
    // The common initialisation; pages add their own steps around it.
    virtual bool OnInitDialog();
    // The message shown instead of the close question while a process runs;
    // empty where Close is never refused.
    virtual QString BusyText() const { return QString(); }
    virtual bool IsBusy() const;
    // The page's own clean-up after the user confirmed Close.
    virtual void OnCloseConfirmed() {}
    // The help page that describes this page.
    virtual QString HelpTopic() const = 0;
    // While the stop question is open the page's run holds still (true),
    // and goes on once it is answered (false), a stop already asked for.
    virtual void HoldRun(bool /*hold*/) {}
    // After the stop question is gone, whatever closed it.
    virtual void OnStopQuestionClosed() {}
    // The stop question while it is open: a run that ends anyway closes it.
    QPointer<QMessageBox> m_stopQuestion;

    void CreateHeader();
    CImageButton* CreateButton(int id, const QString& text, const QRect& rect);
    void CreateHelpButton(const QRect& rect);
    void CreateCloseButton(const QRect& rect);
    void CreateTitleBarButtons();
    // Steps of the common initialisation after the base's: help menu,
    // pictures and tooltips of Help and Close, title-bar buttons, window text.
    void InitFrame();

    // The window manager's close command is the page's close request.
    void closeEvent(QCloseEvent* event) override;

    QLabel* m_staticHeader = nullptr;
    CMenuButton* m_btnHelp = nullptr;
    QMenu* m_menuHelp = nullptr;
    CImageButton* m_btnClose = nullptr;
    CTitleBarButton* m_btnMinimize = nullptr;
    CTitleBarButton* m_btnTitleClose = nullptr;

private:
    bool m_created = false;
};

// The question asked before the program ends.
inline constexpr const char* kCloseQuestion = "Do you want to close the application?";
inline constexpr const char* kStopQuestion = "Are you sure to stop the running process?";

// The address the build names for the product's web page; empty when none.
QString ProductWebPage();

}  // namespace tarven
