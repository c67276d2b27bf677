/*
 * Shows the calendar as HTML pages that are written to a folder on demand and then loaded from
 * there by a restricted text browser. Regenerate collects the days for the chosen view, ShowYear
 * writes the page of one year from them, and Navigate loads it. A clicked link comes back through
 * FollowLink, which either writes a detail page first or opens a page already in the folder. The
 * collected days and calendarYear_ are shared by these steps, so Regenerate has to run before a
 * year can be shown. Export and import work on the reminder folders, and an import that adds
 * events runs Regenerate again.
 */
#include "reminders/ui/calendar_dialog.h"

#include "common/own_lines.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "common/time_of_day.h"
#include "common/ui/lang_text.h"
#include "reminders/calendar_html.h"
#include "reminders/icalendar.h"
#include "reminders/recurrence.h"
#include "reminders/reminder.h"
#include "reminders/reminder_settings.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

namespace mornbell::reminders {
namespace {

// The view list holds two entries ahead of the event types, so type t sits at index 2 + t and
// valid indexes run from 0 to kViewCount - 1.
constexpr int kViewCount = 2 + kEventTypeCount;
// Index in the font list that means no zoom; zoom_ starts at the same value, and the two must
// agree because SetZoom works with differences.
constexpr int kNormalZoom = 2;
constexpr int kZoomPointsPerStep = 2;
// A page is a few hundred kilobytes at most; anything beyond is no page of ours.
constexpr qint64 kPageLimit = 16 << 20;

// Numbers are stored as decimal text; the result of the write is not passed on.
void StoreNumber(CSettingsKey& root, const char* name, int value) {
    root.WriteString(name, std::to_string(value));
}

} // namespace

// --- the browser -----------------------------------------------------------

CCalendarBrowser::CCalendarBrowser(QString folder, QWidget* parent)
    : QTextBrowser(parent), folder_(std::move(folder)) {
    // With both switched off a click only emits anchorClicked, which leaves the decision about
    // each link to CCalendarDialog::FollowLink.
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

// Resolves the link to a path, then compares the real folder of that path with the real pages
// folder. Only the bare file name is returned, so callers put the folder in front again.
QString CCalendarBrowser::PageFile(const QUrl& url) const {
    if (folder_.isEmpty()) {
        return {};
    }
    QString path;
    if (url.isRelative() && url.scheme().isEmpty()) {
        // path() leaves out query and fragment, so "a.html#x" looks for the file "a.html".
        path = folder_ + "/" + url.path();
    } else if (url.isLocalFile()) {
        path = url.toLocalFile();
    } else {
        return {};
    }
    QFileInfo file(path);
    const QString inside = QFileInfo(folder_).canonicalFilePath();
    // Canonical paths have ".." and symbolic links of the folder resolved: "../a.html" gives the
    // parent folder and is turned down, as is a file in a subfolder. A pages folder that does not
    // exist gives an empty string, which must not count as equal to another empty one.
    if (inside.isEmpty() || QFileInfo(file.absolutePath()).canonicalFilePath() != inside ||
        !file.isFile()) {
        return {};
    }
    return file.fileName();
}

QVariant CCalendarBrowser::loadResource(int type, const QUrl& name) {
    // Pages only: no pictures, style sheets or anything from the network.
    if (type != QTextDocument::HtmlResource) {
        return {};
    }
    // The name is checked again here, since the browser also asks for resources that did not come
    // through FollowLink.
    const QString file = PageFile(name);
    if (file.isEmpty()) {
        return {};
    }
    QFile in(folder_ + "/" + file);
    if (!in.open(QIODevice::ReadOnly) || in.size() > kPageLimit) {
        return {};
    }
    // The pages give colours as bare hex digits and blanks as "&nbsp"
    // without its semicolon, which other browsers take and this view does
    // not: it is told the same with a '#' and a ';'.
    static const QRegularExpression kBareColour("\\b((?:bg)?color)=([0-9a-f]{6})(?=[\\s>])",
                                                QRegularExpression::CaseInsensitiveOption);
    // The lookahead spares blanks that already have their semicolon, which would otherwise end up
    // with two.
    static const QRegularExpression kBareBlank("&nbsp(?!;)");
    // For example "bgcolor=ff0000>" becomes "bgcolor=#ff0000>". The character after the digits is
    // only looked at, so it stays in place, and a value that already has its '#' does not match.
    return QString::fromUtf8(in.readAll())
        .replace(kBareColour, "\\1=#\\2")
        .replace(kBareBlank, "&nbsp;");
}

// --- the window --------------------------------------------------------------

CCalendarDialog::CCalendarDialog(Options options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)) {
    setObjectName("CCalendarDialog");
    setWindowTitle(L(248));
    folder_ = QString::fromStdString(options_.htmlFolder);
    // Paths are built as folder_ + "/" + name, so trailing slashes go; "/" alone is kept.
    // options_.htmlFolder stays as it was given.
    while (folder_.size() > 1 && folder_.endsWith('/')) {
        folder_.chop(1);
    }

    view_ = new QComboBox;
    view_->addItem(L(1050));
    view_->addItem(QString());
    for (int t = 0; t < kEventTypeCount; ++t) {
        view_->addItem(L(1000 + t));
    }
    font_ = new QComboBox;
    for (int i = 0; i <= 4; ++i) {
        font_->addItem(QString("%1 %2").arg(L(316)).arg(i));
    }
    // Set before the signal is connected, so SetZoom does not run for it.
    font_->setCurrentIndex(kNormalZoom);
    auto* top = new QHBoxLayout;
    top->addWidget(view_, 1);
    top->addWidget(font_);

    browser_ = new CCalendarBrowser(folder_);
    browser_->setObjectName("CalendarBrowser");

    previousYear_ = new QPushButton(L(278));
    currentYear_ = new QPushButton(L(279));
    nextYear_ = new QPushButton(L(280));
    back_ = new QPushButton(L(281));
    print_ = new QPushButton(L(283));
    close_ = new QPushButton(L(52));
    export_ = new QPushButton(QString::fromStdString(OwnText(kLineIcsExport)));
    import_ = new QPushButton(QString::fromStdString(OwnText(kLineIcsImport)));
    back_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press one
    // of them.
    for (QPushButton* b : {export_, import_}) {
        b->setAutoDefault(false);
        top->addWidget(b);
    }
    for (QPushButton* b : {previousYear_, currentYear_, nextYear_, back_, print_}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    close_->setAutoDefault(false);
    buttons->addWidget(close_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(browser_, 1);
    layout->addLayout(buttons);
    resize(760, 560);

    connect(browser_, &QTextBrowser::anchorClicked, this, &CCalendarDialog::FollowLink);
    // The Back button follows the browser's own history, which starts empty; hence it is disabled
    // above.
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QPushButton::setEnabled);
    connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    // The three year buttons count from calendarYear_, not from the year on display, so they reach
    // just one year either way.
    connect(previousYear_, &QPushButton::clicked, this, [this] { ShowYear(calendarYear_ - 1); });
    connect(currentYear_, &QPushButton::clicked, this, [this] { ShowYear(calendarYear_); });
    connect(nextYear_, &QPushButton::clicked, this, [this] { ShowYear(calendarYear_ + 1); });
    connect(print_, &QPushButton::clicked, this, &CCalendarDialog::Print);
    connect(export_, &QPushButton::clicked, this, &CCalendarDialog::ExportEvents);
    connect(import_, &QPushButton::clicked, this, &CCalendarDialog::ImportEvents);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(font_, &QComboBox::currentIndexChanged, this, &CCalendarDialog::SetZoom);

    int stored = static_cast<int>(RootNumber(kCalendarViewTypeValue));
    // A stored index outside the list, for instance from a longer list of types, falls back to the
    // first entry. The list is not connected yet, so this does not start Regenerate.
    view_->setCurrentIndex(stored >= 0 && stored < kViewCount ? stored : 0);
    RestoreRectangle();

    // Stays false when no folder is given or it cannot be made; ShowYear and FollowLink then do
    // nothing.
    folderReady_ = !folder_.isEmpty() && EnsureFolder(options_.htmlFolder);
    if (!folderReady_) {
        Problem(OwnQ(kLineNoHtmlFolder), OwnQ(kLineCaptionError));
        for (QPushButton* b : {previousYear_, currentYear_, nextYear_, print_}) {
            b->setEnabled(false);
        }
        // Leaving here also leaves the view list unconnected. Export and import stay usable, as
        // they do not need the pages folder.
        return;
    }
    // The legend is written once per window and needs no events, so it gets an empty set of days.
    CalendarDays none;
    CalendarPages legend(options_.htmlFolder, none, options_.clock, ReadClockForm());
    ReportFailures(legend.WriteLegend().failures);
    Regenerate();
    // Connected last: the first Regenerate is the explicit call above, and from here on each
    // change of view causes another.
    connect(view_, &QComboBox::currentIndexChanged, this, &CCalendarDialog::Regenerate);
}

// A hook that is set takes the message in place of the modal box, which would otherwise wait for
// the user. Result works the same way.
void CCalendarDialog::Problem(const QString& text, const QString& caption) {
    if (tellProblem) {
        tellProblem(text, caption);
        return;
    }
    QMessageBox::critical(this, caption, text);
}

void CCalendarDialog::Result(const QString& text, const QString& caption) {
    if (tellResult) {
        tellResult(text, caption);
        return;
    }
    QMessageBox::information(this, caption, text);
}

// Joins the failures into one message, one per line, so that several pages that fail give a single
// box. Returns false, with no box, when there are none.
bool CCalendarDialog::ReportFailures(const std::vector<std::string>& failures) {
    if (failures.empty()) {
        return false;
    }
    std::string list;
    for (const std::string& f : failures) {
        list += (list.empty() ? "" : "\r\n") + f;
    }
    Problem(QString::fromStdString(OwnText(kLineCalendarPagesNotWritten, {list})), L(46));
    return true;
}

// Remembers the view, reads the events again and returns to the current year, whichever year was
// on display before.
void CCalendarDialog::Regenerate() {
    CSettingsKey root;
    // OpenOrCreate gives 0 when it fails; the view is then not remembered, but the calendar is
    // still built.
    if (root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot) != 0) {
        StoreNumber(root, kCalendarViewTypeValue, view_->currentIndex());
    }
    // Taken from the clock each time, so a window left open over New Year moves on with the next
    // change of view.
    calendarYear_ = LocalDateOf(options_.clock()).year;
    days_ =
        BuildCalendarDays(options_.sources, calendarYear_, view_->currentIndex(), options_.clock);
    ShowYear(calendarYear_);
}

// Writes the page anew on each call and then loads it. With calendarYear_ 2024, ShowYear(2023)
// disables the previous-year button and enables the other two.
void CCalendarDialog::ShowYear(int year) {
    if (!folderReady_) {
        return;
    }
    currentYear_->setEnabled(year != calendarYear_);
    previousYear_->setEnabled(year != calendarYear_ - 1);
    nextYear_->setEnabled(year != calendarYear_ + 1);
    CalendarPages pages(options_.htmlFolder, days_, options_.clock, ReadClockForm());
    PageReport report = pages.GenerateYearPage(year);
    // The name depends on both years, so it has to be formed with the same calendarYear_ that the
    // buttons use.
    const std::string name = CalendarPages::YearPageName(calendarYear_, year);
    bool yearPageFailed = false;
    for (const std::string& f : report.failures) {
        // Failures are plain texts, so the year page is recognised by "/", its name and ":" in
        // them. If other pages failed, they are reported and the year page is still shown.
        yearPageFailed = yearPageFailed || f.find("/" + name + ":") != std::string::npos;
    }
    ReportFailures(report.failures);
    if (yearPageFailed) {
        // What an earlier run left under the name is not this year's page.
        browser_->setHtml(QString());
        return;
    }
    Navigate(QString::fromStdString(name));
}

// Takes a bare file name in the pages folder, as PageFile and the page generators give it.
void CCalendarDialog::Navigate(const QString& page) {
    QUrl url = QUrl::fromLocalFile(folder_ + "/" + page);
    if (browser_->source() == url) {
        // The same name holds a page written anew.
        browser_->reload();
    } else {
        // The type is given outright because loadResource answers nothing but HtmlResource.
        browser_->setSource(url, QTextDocument::HtmlResource);
    }
}

void CCalendarDialog::FollowLink(const QUrl& url) {
    if (!folderReady_) {
        return;
    }
    const std::string href = url.toString(QUrl::FullyEncoded).toStdString();
    // Links of a known kind stand for pages that are made only when asked for; the generator gives
    // back the file name to load, or the reason why there is none.
    if (KindOfLink(href) != LinkKind::Other) {
        std::string name;
        std::string why;
        if (!GenerateDetailPage(options_.htmlFolder, href, options_.sources, ReadClockForm(), &name,
                                &why)) {
            Problem(QString::fromStdString(
                        OwnText(kLineCalendarPageNotShown, {url.fileName().toStdString(), why})),
                    L(46));
            // The page on display stays when the new one could not be made.
            return;
        }
        Navigate(QString::fromStdString(name));
        return;
    }
    // The pages link each other by name; anything else stays unopened.
    const QString page = browser_->PageFile(url);
    if (!page.isEmpty()) {
        Navigate(page);
    }
}

void CCalendarDialog::SetZoom(int step) {
    // The combo box reports -1 when it has no current entry.
    if (step < 0 || step > 4) {
        return;
    }
    // zoomIn changes the present size, so only the difference to the last step is applied: from
    // step 2 to 4 it is +4 points, from 2 to 0 it is -4.
    browser_->zoomIn((step - zoom_) * kZoomPointsPerStep);
    zoom_ = step;
}

void CCalendarDialog::Print() {
    QPrintPreviewDialog preview(this);
    // The preview asks for painting again whenever its settings change, so the page is printed
    // from a slot and not just once.
    connect(&preview, &QPrintPreviewDialog::paintRequested, browser_,
            [this](QPrinter* printer) { browser_->print(printer); });
    if (runPreview) {
        runPreview(preview);
        return;
    }
    preview.exec();
}

namespace {

// The initialiser goes by position: reminders folder first, archive folder second.
ReminderFolders FoldersOf(const CalendarSources& sources) {
    return {sources.remindersFolder, sources.archiveFolder};
}

} // namespace

// An empty file name means cancelled, and then nothing is asked or written.
void CCalendarDialog::ExportEvents() {
    const QString file = chooseFile
                             ? chooseFile(true)
                             : QFileDialog::getSaveFileName(
                                   this, QString::fromStdString(OwnText(kLineIcsExport)), QString(),
                                   QString::fromStdString(OwnText(kLineIcsFiles)));
    if (file.isEmpty()) {
        return;
    }
    const QString question = QString::fromStdString(OwnText(kLineIcsExportArchive));
    // Only Yes gives true; closing the box counts as No.
    const bool archive = askYesNo
                             ? askYesNo(question)
                             : QMessageBox::question(this, L(248), question) == QMessageBox::Yes;
    IcsExportResult result =
        ExportIcsFile(FoldersOf(options_.sources), archive, file.toStdString());
    if (!result.ok) {
        Problem(QString::fromStdString(
                    OwnText(kLineIcsNotExported, {file.toStdString(), result.error})),
                L(46));
        return;
    }
    Result(QString::fromStdString(
               OwnText(kLineIcsExported, {std::to_string(result.exported), file.toStdString()})),
           L(404));
}

// Imports first, then builds one report for the user: counts of imported and duplicate events,
// followed by the approximated and the refused ones when there are such.
void CCalendarDialog::ImportEvents() {
    const QString file = chooseFile
                             ? chooseFile(false)
                             : QFileDialog::getOpenFileName(
                                   this, QString::fromStdString(OwnText(kLineIcsImport)), QString(),
                                   QString::fromStdString(OwnText(kLineIcsFiles)));
    if (file.isEmpty()) {
        return;
    }
    IcsImportReport report =
        ImportIcsFile(file.toStdString(), FoldersOf(options_.sources), false, options_.clock());
    // An error text ends the import here, before the calendar is refreshed or the hook is called.
    if (!report.error.empty()) {
        Problem(QString::fromStdString(
                    OwnText(kLineIcsNotImported, {file.toStdString(), report.error})),
                L(46));
        return;
    }
    std::string text = OwnText(kLineIcsImported, {std::to_string(report.imported.size())});
    text += "\r\n" + OwnText(kLineIcsDuplicates, {std::to_string(report.duplicates)});
    if (!report.approximated.empty()) {
        text += "\r\n\r\n" + OwnText(kLineIcsApproximated);
        for (const auto& a : report.approximated) {
            text += "\r\n" + a.title + ": " + a.reason;
        }
    }
    if (!report.refused.empty()) {
        text += "\r\n\r\n" + OwnText(kLineIcsRefused);
        for (const auto& r : report.refused) {
            // Refused entries are named by their line number, imported ones that were approximated
            // by their title.
            text += "\r\n" + std::to_string(r.line) + ": " + r.reason;
        }
    }
    // Without new events the page on display can stay. Otherwise calendar and listener are brought
    // up to date before the report box opens, since that box blocks.
    if (!report.imported.empty()) {
        Regenerate();
        if (eventsImported) {
            eventsImported();
        }
    }
    Result(QString::fromStdString(text), L(404));
}

// Puts the window back where StoreRectangle left it; when the key cannot be opened, the size set
// in the constructor stays.
void CCalendarDialog::RestoreRectangle() {
    CSettingsKey root;
    if (root.Open(Hive::CurrentUser, kSettingsRoot) == 0) {
        return;
    }
    const int left = static_cast<int>(root.Number(kCalendarLeftValue));
    const int top = static_cast<int>(root.Number(kCalendarTopValue));
    const int width = static_cast<int>(root.Number(kCalendarWidthValue));
    const int height = static_cast<int>(root.Number(kCalendarHeightValue));
    // An empty size means there is no usable stored place.
    if (width <= 0 || height <= 0) {
        return;
    }
    QRect rect(left, top, width, height);
    // The centre decides which screen the window belongs to, so a window partly off the edge still
    // counts.
    QScreen* screen = QGuiApplication::screenAt(rect.center());
    if (screen == nullptr) {
        // Stored on a monitor that is gone: the same size on the primary one.
        screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) {
            return;
        }
        const QRect area = screen->availableGeometry();
        // The size is cut to the free area: 2400 x 900 on an area of 1920 x 1040 becomes 1920 x
        // 900 at its top left corner.
        rect = QRect(area.topLeft(), rect.size().boundedTo(area.size()));
    }
    const QRect area = screen->availableGeometry();
    if (rect.width() < area.right() || rect.height() < area.bottom()) {
        setGeometry(rect);
    } else {
        setGeometry(QRect(rect.left() + 20, rect.top() + 20, screen->size().width() - 40,
                          screen->size().height() - 40));
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void CCalendarDialog::StoreRectangle() {
    CSettingsKey root;
    if (root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot) == 0) {
        return;
    }
    // A maximized window stores the rectangle it would return to, otherwise the full screen size
    // would come back as its normal size.
    const QRect rect = (windowState() & Qt::WindowMaximized) ? normalGeometry() : geometry();
    StoreNumber(root, kCalendarLeftValue, rect.left());
    StoreNumber(root, kCalendarTopValue, rect.top());
    StoreNumber(root, kCalendarWidthValue, rect.width());
    StoreNumber(root, kCalendarHeightValue, rect.height());
}

void CCalendarDialog::done(int result) {
    // However the window goes (Close, the close box, Escape), its place stays.
    StoreRectangle();
    QDialog::done(result);
}

} // namespace mornbell::reminders
