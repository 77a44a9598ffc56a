/*
 * Implements the help viewer. A tolerant tag scanner turns the contents and index sitemap files
 * into nested SitemapEntry lists. CHelpWindow fills a tree and a flat keyword list from those
 * lists, and each item keeps its page address under kUrlRole. Each way of choosing an item, and
 * the Home button, ends in Open, which sets the browser's source. The browser's sourceChanged
 * signal then runs FollowPageInContents, which selects the matching contents entry with
 * m_following set, so that the selection does not navigate a second time. CHelpBrowser appends
 * dark colours to each style sheet the pages load.
 */
#include "HelpWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStringDecoder>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "Artwork.h"

namespace tarven {
namespace {

// Pages are written for a white page (the compiled help shows them so);
// in the program's own window they follow its dark look.
const char* const kDarkPageStyle = R"(
body { color: #e6e6e6; background-color: #1b1c1f; }
a { color: #f0b25e; }
h2 { color: #f0b25e; border-bottom-color: #4a4e55; }
code, .path { color: #f3f4f6; background-color: #2b2d32; }
.message { background-color: #2a2722; }
.note { background-color: #222428; border-color: #4a4e55; }
table.controls th, table.controls td { border-color: #4a4e55; }
table.controls th { background-color: #34373d; }
.footer { color: #a4a9b1; border-top-color: #3a3d43; }
)";

// Role under which each contents or index item keeps its page address as a QUrl; the address is
// invalid for headings that open nothing.
constexpr int kUrlRole = Qt::UserRole;

// Replaces character references with the characters they stand for: decimal and hexadecimal
// numeric ones, and six named ones. Anything else, such as an unknown name, a zero code or a code
// above 0x10FFFF, is kept as written. For example, "A &amp; B &#x41;" becomes "A & B A".
QString DecodeEntities(const QString& text) {
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const QRegularExpression entity(QStringLiteral("&(#[xX][0-9a-fA-F]+|#[0-9]+|[A-Za-z]+);"));
    QString decoded;
    qsizetype from = 0;
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Copies the plain text between the previous reference and this one.
        decoded += text.mid(from, match.capturedStart() - from);
        const QString name = match.captured(1);
        QString replacement = match.captured(0);
        if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
            const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF) {
                const char32_t character = code;
                replacement = QString::fromUcs4(&character, 1);
            }
        } else {
            static const QHash<QString, QString> named = {
                {QStringLiteral("amp"), QStringLiteral("&")},  {QStringLiteral("lt"), QStringLiteral("<")},
                {QStringLiteral("gt"), QStringLiteral(">")},   {QStringLiteral("quot"), QStringLiteral("\"")},
                {QStringLiteral("apos"), QStringLiteral("'")}, {QStringLiteral("nbsp"), QString(QChar(0xA0))},
            };
            // Names are matched in lower case, so "&AMP;" decodes too; an unknown name keeps the
            // whole reference.
            replacement = named.value(name.toLower(), replacement);
        }
        decoded += replacement;
        from = match.capturedEnd();
    }
    // Appends the text after the last reference.
    decoded += text.mid(from);
    return decoded;
}

// The attributes of a tag, names in lower case.
QHash<QString, QString> Attributes(const QString& tagBody) {
    // Accepts double-quoted, single-quoted or unquoted values. An attribute written without "="
    // does not match, so it is absent from the result.
    static const QRegularExpression attribute(
        QStringLiteral(R"re(([A-Za-z_:][-A-Za-z0-9_:.]*)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re"));
    QHash<QString, QString> attributes;
    for (auto it = attribute.globalMatch(tagBody); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString value = match.captured(2);
        // capturedStart is -1 for a group that took no part, which picks whichever quoted or
        // unquoted form matched. An empty double-quoted value stays empty.
        if (match.capturedStart(3) >= 0)
            value = match.captured(3);
        else if (match.capturedStart(4) >= 0)
            value = match.captured(4);
        // A later attribute with the same lower-cased name replaces an earlier one.
        attributes.insert(match.captured(1).toLower(), DecodeEntities(value));
    }
    return attributes;
}

}  // namespace

// Walks the tags in order and ignores the text between them. A ul tag opens or closes a nesting
// level, an object of type text/sitemap starts an entry, param tags inside it set Name and Local,
// and the closing object tag stores the entry in the innermost open list.
std::vector<SitemapEntry> ParseSitemap(const QString& text) {
    static const QRegularExpression tag(QStringLiteral(R"(<\s*(/?)\s*([A-Za-z]+)([^>]*)>)"));
    std::vector<SitemapEntry> root;
    // The lists being filled, innermost last. An entry's nested list belongs
    // to it; the list it sits in is not touched while the nested one is open.
    std::vector<std::vector<SitemapEntry>*> lists;
    bool inObject = false;
    SitemapEntry entry;

    // Entries found outside any ul go to the top level.
    auto currentList = [&]() -> std::vector<SitemapEntry>& { return lists.empty() ? root : *lists.back(); };

    for (auto it = tag.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const bool closing = !match.captured(1).isEmpty();
        const QString name = match.captured(2).toLower();
        if (name == QLatin1String("ul")) {
            if (closing) {
                // A stray closing ul is ignored, so the stack never pops past empty.
                if (!lists.empty())
                    lists.pop_back();
            } else if (lists.empty()) {
                // The outermost ul fills the top level itself.
                lists.push_back(&root);
            } else {
                std::vector<SitemapEntry>& list = currentList();
                // A nested ul belongs to the last entry of the enclosing list. When that list has
                // no entry yet, the nested items go into the enclosing list itself.
                lists.push_back(list.empty() ? &list : &list.back().children);
            }
        } else if (name == QLatin1String("object")) {
            if (!closing) {
                // The type is compared without regard to case. For an object of any other type
                // inObject is false, so its params and its closing tag are ignored.
                inObject = Attributes(match.captured(3))
                               .value(QStringLiteral("type"))
                               .compare(QLatin1String("text/sitemap"), Qt::CaseInsensitive) == 0;
                entry = SitemapEntry();
            } else if (inObject) {
                inObject = false;
                // An entry with no Name is shown by its Local path, and one with neither is
                // dropped.
                if (entry.name.isEmpty())
                    entry.name = entry.local;
                if (!entry.name.isEmpty())
                    currentList().push_back(std::move(entry));
                // Resets the entry after the move, so that the next object starts empty.
                entry = SitemapEntry();
            }
        } else if (name == QLatin1String("param") && inObject && !closing) {
            const QHash<QString, QString> attributes = Attributes(match.captured(3));
            const QString param = attributes.value(QStringLiteral("name")).toLower();
            const QString value = attributes.value(QStringLiteral("value")).trimmed();
            // A keyword with several topics repeats Name and Local: the first pair counts.
            if (param == QLatin1String("name") && entry.name.isEmpty())
                entry.name = value;
            else if (param == QLatin1String("local") && entry.local.isEmpty())
                entry.local = value;
        }
    }
    // An object left open at the end of the text is not stored.
    return root;
}

// Decodes as UTF-8 first, and on any decoding error reads the bytes again as Latin-1, so each byte
// still maps to one character and the tags still parse. A file that cannot be opened gives an
// empty list, which leaves the tree or the index empty.
std::vector<SitemapEntry> ReadSitemap(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return ParseSitemap(text);
}

bool IsHelpFolder(const QString& folder) {
    // Only the start page is checked; the contents and index files may be absent.
    return !folder.isEmpty() && QFileInfo(QDir(folder).filePath(QString::fromUtf8(kHelpStartPage))).isFile();
}

CHelpBrowser::CHelpBrowser(QWidget* parent) : QTextBrowser(parent) {
    // Links between pages stay here; anything else goes to the desktop.
    setOpenLinks(true);
    setOpenExternalLinks(true);
}

// Appends the dark rules to each style sheet a page loads. They come later in the cascade, so at
// equal specificity they override the page's own colours. A sheet may arrive as a string or as
// bytes, and bytes are read as UTF-8. All other resources pass through unchanged.
QVariant CHelpBrowser::loadResource(int type, const QUrl& name) {
    QVariant resource = QTextBrowser::loadResource(type, name);
    if (type == QTextDocument::StyleSheetResource && resource.isValid()) {
        const QString sheet = resource.typeId() == QMetaType::QString
                                  ? resource.toString()
                                  : QString::fromUtf8(resource.toByteArray());
        return QVariant(sheet + QString::fromUtf8(kDarkPageStyle));
    }
    return resource;
}

CHelpWindow::CHelpWindow(const QString& folder)
    : QWidget(nullptr, Qt::Window), m_folder(QDir(folder).absolutePath()) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QString::fromUtf8(kHelpWindowTitle));
    setWindowIcon(ApplicationIcon());
    // Closing it hides it; it never counts towards ending the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    // The controls must exist before the contents and the index are loaded into them.
    BuildControls();
    LoadContents();
    LoadIndex();
}

CHelpWindow::~CHelpWindow() = default;

void CHelpWindow::BuildControls() {
    auto makeButton = [this](const QString& text, const QString& tip) {
        auto* button = new QToolButton(this);
        button->setText(text);
        button->setToolTip(tip);
        button->setAccessibleName(text);
        button->setProperty("pushButton", true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setMinimumWidth(64);
        return button;
    };
    m_back = makeButton(QStringLiteral("Back"), QStringLiteral("The page shown before (Alt+Left)"));
    m_forward = makeButton(QStringLiteral("Forward"), QStringLiteral("The page shown after (Alt+Right)"));
    m_home = makeButton(QStringLiteral("Home"), QStringLiteral("The first page of the help"));
    // Both buttons start disabled; the browser's backwardAvailable and forwardAvailable signals
    // enable them once there is history.
    m_back->setEnabled(false);
    m_forward->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(m_back);
    buttons->addWidget(m_forward);
    buttons->addWidget(m_home);
    buttons->addStretch(1);

    m_contents = new QTreeWidget(this);
    m_contents->setObjectName(QStringLiteral("HelpContents"));
    m_contents->setAccessibleName(QStringLiteral("Contents"));
    m_contents->setHeaderLabel(QStringLiteral("Contents"));
    m_contents->header()->setSectionResizeMode(QHeaderView::Stretch);
    m_contents->setRootIsDecorated(true);
    m_contents->setSelectionMode(QAbstractItemView::SingleSelection);

    m_indexFilter = new QLineEdit(this);
    m_indexFilter->setObjectName(QStringLiteral("HelpIndexFilter"));
    m_indexFilter->setAccessibleName(QStringLiteral("Find in index"));
    m_indexFilter->setPlaceholderText(QStringLiteral("Type a keyword to find"));
    m_indexFilter->setClearButtonEnabled(true);

    m_index = new QListWidget(this);
    m_index->setObjectName(QStringLiteral("HelpIndex"));
    m_index->setAccessibleName(QStringLiteral("Index"));
    m_index->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* indexPane = new QWidget(this);
    auto* indexLayout = new QVBoxLayout(indexPane);
    indexLayout->setContentsMargins(0, 0, 0, 0);
    indexLayout->setSpacing(4);
    indexLayout->addWidget(m_indexFilter);
    indexLayout->addWidget(m_index, 1);

    auto* navigation = new QSplitter(Qt::Vertical, this);
    navigation->setChildrenCollapsible(false);
    navigation->addWidget(m_contents);
    navigation->addWidget(indexPane);
    navigation->setStretchFactor(0, 1);
    navigation->setStretchFactor(1, 1);

    m_page = new CHelpBrowser(this);
    m_page->setObjectName(QStringLiteral("HelpPage"));
    m_page->setAccessibleName(QStringLiteral("Help page"));
    // Lets relative links and images inside the pages resolve from the help folder.
    m_page->setSearchPaths({m_folder});

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    split->addWidget(navigation);
    split->addWidget(m_page);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({230, 630});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addLayout(buttons);
    layout->addWidget(split, 1);

    connect(m_back, &QToolButton::clicked, m_page, &QTextBrowser::backward);
    connect(m_forward, &QToolButton::clicked, m_page, &QTextBrowser::forward);
    // An empty topic gives the start page's address.
    connect(m_home, &QToolButton::clicked, this, [this] { Open(TopicUrl(QString())); });
    connect(m_page, &QTextBrowser::backwardAvailable, m_back, &QWidget::setEnabled);
    connect(m_page, &QTextBrowser::forwardAvailable, m_forward, &QWidget::setEnabled);
    // Each page change, whether from a link, the history or an item, is marked in the contents.
    connect(m_page, &QTextBrowser::sourceChanged, this, &CHelpWindow::FollowPageInContents);

    // An entry opens its page however it is chosen: clicked, activated from
    // the keyboard, or selected (also through the accessibility interface).
    connect(m_contents, &QTreeWidget::itemClicked, this, &CHelpWindow::OpenContentsItem);
    connect(m_contents, &QTreeWidget::itemActivated, this, &CHelpWindow::OpenContentsItem);
    // FollowPageInContents also changes the selection, and m_following stops that change from
    // navigating. A click and a selection change for the same item both reach Open, which ignores
    // the page already on show.
    connect(m_contents, &QTreeWidget::itemSelectionChanged, this, &CHelpWindow::OpenSelectedContentsItem);
    connect(m_index, &QListWidget::itemClicked, this, &CHelpWindow::OpenIndexItem);
    connect(m_index, &QListWidget::itemActivated, this, &CHelpWindow::OpenIndexItem);
    connect(m_index, &QListWidget::itemSelectionChanged, this, &CHelpWindow::OpenSelectedIndexItem);
    connect(m_indexFilter, &QLineEdit::textChanged, this, &CHelpWindow::FilterIndex);
    connect(m_indexFilter, &QLineEdit::returnPressed, this, &CHelpWindow::OpenFirstIndexMatch);

    resize(880, 600);
}

void CHelpWindow::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window, from whichever of its controls has the keyboard.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CHelpWindow::LoadContents() {
    m_contents->clear();
    AddContentsItems(nullptr, ReadSitemap(QDir(m_folder).filePath(QString::fromUtf8(kHelpContentsFile))));
    m_contents->expandAll();
}

void CHelpWindow::AddContentsItems(QTreeWidgetItem* parent, const std::vector<SitemapEntry>& entries) {
    for (const SitemapEntry& entry : entries) {
        // Items with no parent go straight into the tree as top-level items.
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_contents);
        item->setText(0, entry.name);
        item->setToolTip(0, entry.name);
        // A heading with an empty Local gets an invalid address, which Open ignores.
        item->setData(0, kUrlRole, EntryUrl(entry.local));
        AddContentsItems(item, entry.children);
    }
}

void CHelpWindow::LoadIndex() {
    m_index->clear();
    AddIndexItems(QString(), ReadSitemap(QDir(m_folder).filePath(QString::fromUtf8(kHelpIndexFile))));
}

void CHelpWindow::AddIndexItems(const QString& prefix, const std::vector<SitemapEntry>& entries) {
    for (const SitemapEntry& entry : entries) {
        // A sub-keyword is listed under its keyword's name: "Keyword, sub-keyword".
        const QString text = prefix.isEmpty() ? entry.name : prefix + QStringLiteral(", ") + entry.name;
        auto* item = new QListWidgetItem(text, m_index);
        item->setData(kUrlRole, EntryUrl(entry.local));
        AddIndexItems(text, entry.children);
    }
}

QUrl CHelpWindow::EntryUrl(const QString& local) const {
    // Only a relative reference is accepted; an address with a scheme gives an invalid URL.
    if (local.isEmpty())
        return QUrl();
    const QUrl relative(local);
    if (!relative.isValid() || !relative.isRelative())
        return QUrl();
    // The trailing slash makes the folder the base directory, so "pages/a.html#x" resolves to that
    // file inside it with the anchor kept. TopicUrl also checks that the result stays inside the
    // folder.
    return QUrl::fromLocalFile(m_folder + QLatin1Char('/')).resolved(relative);
}

QUrl CHelpWindow::TopicUrl(const QString& topic) const {
    const QUrl start = QUrl::fromLocalFile(QDir(m_folder).filePath(QString::fromUtf8(kHelpStartPage)));
    const QUrl url = EntryUrl(topic.trimmed());
    // Invalid covers an empty topic and an absolute address.
    if (!url.isValid() || !url.isLocalFile())
        return start;
    // toLocalFile drops the fragment, so "page.html#part" is checked as page.html, while the
    // returned address keeps the anchor.
    const QString path = QDir::cleanPath(url.toLocalFile());
    const QString relative = QDir(m_folder).relativeFilePath(path);
    // A relative path that starts with ".." leads out of the folder, and an absolute one points to
    // another drive. For example, "../other.html" falls back to the start page.
    if (relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative) ||
        !QFileInfo(path).isFile())
        return start;
    return url;
}

QUrl CHelpWindow::CurrentPage() const {
    return m_page->source();
}

void CHelpWindow::ShowTopic(const QString& topic) {
    Open(TopicUrl(topic));
    // The window is placed only on its first show: it shrinks to fit 90% of the primary screen's
    // free area, then it is centred. Later shows keep the place the user chose.
    if (!m_placed) {
        m_placed = true;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // Integer arithmetic: on an 800 by 560 free area, the default 880 by 600 becomes 720
            // by 504.
            resize(std::min(width(), area.width() * 9 / 10), std::min(height(), area.height() * 9 / 10));
            QRect frame(QPoint(), size());
            frame.moveCenter(area.center());
            move(frame.topLeft());
        }
    }
    // Clears only the minimised flag, keeping any other state such as maximised.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void CHelpWindow::Open(const QUrl& url) {
    // Skipping the page already on show keeps one choice from adding the same page to the history
    // twice. An invalid address, as for a heading, does nothing.
    if (!url.isValid() || url == m_page->source())
        return;
    // A local page that does not exist is ignored, so the page on show stays.
    if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isFile())
        return;
    m_page->setSource(url);
}

void CHelpWindow::OpenContentsItem(QTreeWidgetItem* item) {
    // While m_following is set, the selection is only being moved to match the page, so nothing
    // opens.
    if (item && !m_following)
        Open(item->data(0, kUrlRole).toUrl());
}

void CHelpWindow::OpenIndexItem(QListWidgetItem* item) {
    if (item)
        Open(item->data(kUrlRole).toUrl());
}

void CHelpWindow::OpenSelectedContentsItem() {
    // value(0) gives nullptr when nothing is selected, and OpenContentsItem then does nothing.
    OpenContentsItem(m_contents->selectedItems().value(0));
}

void CHelpWindow::OpenSelectedIndexItem() {
    OpenIndexItem(m_index->selectedItems().value(0));
}

void CHelpWindow::FilterIndex(const QString& text) {
    const QString wanted = text.trimmed();
    for (int row = 0; row < m_index->count(); ++row) {
        QListWidgetItem* item = m_index->item(row);
        // An empty filter shows every keyword. Otherwise the match is a case-insensitive substring
        // anywhere in the text, so "dbf" keeps "Save, as DBF".
        item->setHidden(!wanted.isEmpty() && !item->text().contains(wanted, Qt::CaseInsensitive));
    }
}

void CHelpWindow::OpenFirstIndexMatch() {
    // A selected keyword that the filter hides does not count.
    QListWidgetItem* chosen = m_index->selectedItems().value(0);
    if (chosen && chosen->isHidden())
        chosen = nullptr;
    for (int row = 0; !chosen && row < m_index->count(); ++row)
        if (!m_index->item(row)->isHidden())
            chosen = m_index->item(row);
    if (!chosen)
        return;
    // Moving the current item may already open the page through the selection signal;
    // OpenIndexItem then finds that page on show and does nothing.
    m_index->setCurrentItem(chosen);
    OpenIndexItem(chosen);
}

void CHelpWindow::FollowPageInContents(const QUrl& url) {
    const QUrl page = url.adjusted(QUrl::RemoveFragment);
    QTreeWidgetItem* exact = nullptr;
    QTreeWidgetItem* samePage = nullptr;
    // Scans the whole tree in order. An item whose address equals the URL including its anchor
    // wins and ends the scan; otherwise the first item for the same page is used. For example, at
    // save.html#dest an item for save.html#dest beats an earlier one for save.html.
    for (QTreeWidgetItemIterator it(m_contents); *it && !exact; ++it) {
        const QUrl itemUrl = (*it)->data(0, kUrlRole).toUrl();
        if (itemUrl == url)
            exact = *it;
        else if (!samePage && itemUrl.isValid() && itemUrl.adjusted(QUrl::RemoveFragment) == page)
            samePage = *it;
    }
    QTreeWidgetItem* item = exact ? exact : samePage;
    // Set around the selection change, so the itemSelectionChanged signal it raises does not open
    // the item's address, which may differ in anchor from the page on show.
    m_following = true;
    if (item) {
        m_contents->setCurrentItem(item);
        m_contents->scrollToItem(item);
    } else {
        // When no entry matches, clearing the selection leaves no stale highlight.
        m_contents->clearSelection();
    }
    m_following = false;
}

}  // namespace tarven
