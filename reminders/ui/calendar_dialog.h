#pragma once

#include "reminders/calendar_days.h"
#include "reminders/clock.h"

#include <QDialog>
#include <QTextBrowser>

#include <functional>
#include <string>

class QComboBox;
class QPrintPreviewDialog;
class QPushButton;

namespace mornbell::reminders {

// The calendar's browser: shows the generated pages and nothing else. Every
// resource comes from the pages' folder; anything else (the network, other
// folders) loads as nothing.
class CCalendarBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit CCalendarBrowser(QString folder, QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;

    // The file inside the folder that a link names; empty when it names
    // none (another folder, another scheme).
    QString PageFile(const QUrl& url) const;

private:
    QString folder_;
};

// The calendar window: year pages of the previous, the current and the next
// year, their week pages and the description pages of the records.
class CCalendarDialog : public QDialog {
    Q_OBJECT
public:
    struct Options {
        CalendarSources sources;
        std::string htmlFolder;
        Clock clock = SystemClock();
    };
    explicit CCalendarDialog(Options options, QWidget* parent = nullptr);

    CCalendarBrowser* Browser() const { return browser_; }
    QComboBox* ViewList() const { return view_; }
    QComboBox* FontList() const { return font_; }
    QPushButton* PreviousYearButton() const { return previousYear_; }
    QPushButton* CurrentYearButton() const { return currentYear_; }
    QPushButton* NextYearButton() const { return nextYear_; }
    QPushButton* BackButton() const { return back_; }
    QPushButton* PrintButton() const { return print_; }
    QPushButton* CloseButton() const { return close_; }
    QPushButton* ExportButton() const { return export_; }
    QPushButton* ImportButton() const { return import_; }
    const CalendarDays& Days() const { return days_; }
    int ZoomStep() const { return zoom_; }

    // Follows a link of the pages as a click on it does.
    void FollowLink(const QUrl& url);
    void ShowYear(int year);

    // Events came in from an iCalendar file (the reminder page reads its
    // folder again).
    std::function<void()> eventsImported;

    // For tests: boxes, file choices and the print preview without showing them.
    std::function<void(const QString& text, const QString& caption)> tellProblem;
    std::function<void(const QString& text, const QString& caption)> tellResult;
    std::function<bool(const QString& question)> askYesNo;
    std::function<QString(bool save)> chooseFile; // empty: cancelled
    std::function<void(QPrintPreviewDialog&)> runPreview;

    void done(int result) override;

private:
    void Regenerate();
    void SetZoom(int step);
    void Navigate(const QString& page);
    void Problem(const QString& text, const QString& caption);
    void RestoreRectangle();
    void StoreRectangle();
    void Print();
    void ExportEvents();
    void ImportEvents();
    void Result(const QString& text, const QString& caption);
    bool ReportFailures(const std::vector<std::string>& failures);

    Options options_;
    QString folder_;
    bool folderReady_ = false;
    CalendarDays days_;
    int calendarYear_ = 0;
    int zoom_ = 2;
    CCalendarBrowser* browser_ = nullptr;
    QComboBox* view_ = nullptr;
    QComboBox* font_ = nullptr;
    QPushButton* previousYear_ = nullptr;
    QPushButton* currentYear_ = nullptr;
    QPushButton* nextYear_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* print_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* import_ = nullptr;
};

} // namespace mornbell::reminders
