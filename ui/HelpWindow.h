// The program's own help viewer: the HTML help installed beside the
// executable, with its contents tree (toc.hhc) and keyword index (index.hhk),
// shown in a normal top-level window that never holds the wizard up.
#pragma once

#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>
#include <vector>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarven {

// The folder beside the executable that holds the HTML help.
inline constexpr const char* kHelpFolderName = "help";
// The page shown for an empty or unknown topic.
inline constexpr const char* kHelpStartPage = "index.html";
inline constexpr const char* kHelpContentsFile = "toc.hhc";
inline constexpr const char* kHelpIndexFile = "index.hhk";
inline constexpr const char* kHelpWindowTitle = "Tarvenholtix DBF Repair Help";

// One entry of a sitemap file (.hhc or .hhk): its text, the page it opens
// (relative to the help folder, possibly with an #anchor; empty for a heading
// that opens nothing) and the entries nested below it.
struct SitemapEntry {
    QString name;
    QString local;
    std::vector<SitemapEntry> children;
};

// The entries of a sitemap file's text. Tolerant of the loose HTML these
// files are written in; anything that is not a "text/sitemap" object is skipped.
std::vector<SitemapEntry> ParseSitemap(const QString& text);
// The same, read from a file (UTF-8, or Windows Western when not valid UTF-8);
// nothing when the file cannot be read.
std::vector<SitemapEntry> ReadSitemap(const QString& path);

// True when folder holds the HTML help (its start page).
bool IsHelpFolder(const QString& folder);

// The page browser: the help's own style sheet, followed by the colours of
// the program's dark look.
class CHelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit CHelpBrowser(QWidget* parent);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

class CHelpWindow : public QWidget {
    Q_OBJECT
public:
    // folder: the HTML help (see IsHelpFolder).
    explicit CHelpWindow(const QString& folder);
    ~CHelpWindow() override;

    QString Folder() const { return m_folder; }
    // Shows the window at topic (a page of the help, e.g. "save_page.html";
    // empty or unknown: the start page), in front and active.
    void ShowTopic(const QString& topic);
    // The page on show.
    QUrl CurrentPage() const;
    // The address of topic in the help; the start page for an empty topic,
    // a page that does not exist or a path leading out of the folder.
    QUrl TopicUrl(const QString& topic) const;

    QTreeWidget* Contents() const { return m_contents; }
    QListWidget* Index() const { return m_index; }
    QLineEdit* IndexFilter() const { return m_indexFilter; }
    QTextBrowser* Page() const { return m_page; }
    QToolButton* BackButton() const { return m_back; }
    QToolButton* ForwardButton() const { return m_forward; }
    QToolButton* HomeButton() const { return m_home; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void LoadContents();
    void LoadIndex();
    void AddContentsItems(QTreeWidgetItem* parent, const std::vector<SitemapEntry>& entries);
    void AddIndexItems(const QString& prefix, const std::vector<SitemapEntry>& entries);
    // The address an entry's Local value names; invalid when it names none.
    QUrl EntryUrl(const QString& local) const;
    void Open(const QUrl& url);
    void OpenContentsItem(QTreeWidgetItem* item);
    void OpenIndexItem(QListWidgetItem* item);
    void OpenSelectedContentsItem();
    void OpenSelectedIndexItem();
    // Narrows the index to the keywords that contain text.
    void FilterIndex(const QString& text);
    // Enter in the filter: the keyword selected, or else the first one shown.
    void OpenFirstIndexMatch();
    // Marks the page on show in the contents.
    void FollowPageInContents(const QUrl& url);

    QString m_folder;
    QTreeWidget* m_contents = nullptr;
    QLineEdit* m_indexFilter = nullptr;
    QListWidget* m_index = nullptr;
    CHelpBrowser* m_page = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
    QToolButton* m_home = nullptr;
    bool m_following = false;  // the contents follow the page; do not navigate
    bool m_placed = false;
};

}  // namespace tarven
