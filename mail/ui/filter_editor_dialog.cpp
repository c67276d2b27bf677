/*
 * Builds the modal windows in which a mail filter is edited and saves the result to a filter file.
 * The two public entry functions at the end prepare a filter and hand it to one shared routine,
 * which runs the main editor and writes the file after OK. The editor works on its own copy of the
 * filter; its three sub-dialogs show parts of that copy and write them back when accepted, so
 * cancelling at either level drops the changes made there. Message boxes and the page viewer are
 * mostly reached through one replaceable set of functions.
 */
#include "mail/ui/filter_editor_dialog.h"

#include "common/atomic_file.h"
#include "common/confirmation.h"
#include "common/own_lines.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "common/ui/confirm_dialog.h"
#include "common/ui/lang_text.h"
#include "mail/mail_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTimeEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace mornbell::mail {
namespace {

// Reads the string as UTF-8. The dialogs go back with toStdString, which also yields UTF-8, so
// text outside ASCII survives the round trip.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The message texts are shown from this one page, written anew each time.
constexpr const char* kMessageTextPage = "filter_message_text.html";

// The connections name QDialog::accept, but it is virtual, so a dialog's own accept runs and can
// refuse to close. The box has no parent here; it gets one when the caller adds it to a layout.
QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* box = new QDialogButtonBox;
    box->addButton(L(50), QDialogButtonBox::AcceptRole);
    box->addButton(L(51), QDialogButtonBox::RejectRole);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

// The permitted limits travel with the field as the dynamic properties "min" and "max", which
// CFilterForwardOptionsDialog::accept reads back. A stored value outside 0 to 99999 is clamped by
// setValue, so -5 appears as 0.
QSpinBox* NumberField(int min, int max, int value, const QString& name) {
    auto* field = new QSpinBox;
    // The range is checked on OK with a message, so any number may be typed.
    field->setRange(0, 99999);
    field->setValue(value);
    field->setAccessibleName(name);
    field->setProperty("min", min);
    field->setProperty("max", max);
    return field;
}

// Splits seconds since midnight into a clock time: 81000 gives 81000 / 3600 = 22 hours, 1350 % 60
// = 30 minutes and 0 seconds, so 22:30:00. QTime is valid up to 23:59:59, so the seconds must stay
// below 86400.
QTime TimeOfStored(int32_t stored) {
    int s = SecondsOfDay(stored);
    return QTime(s / 3600, (s / 60) % 60, s % 60);
}

// Pages of the message texts come from the installation's HTML folder only.
class LocalPageViewer : public QTextBrowser {
public:
    // With setOpenLinks(false) a click on a link in the shown text does not navigate away from the
    // page.
    explicit LocalPageViewer(QString folder) : folder_(std::move(folder)) { setOpenLinks(false); }
    QVariant loadResource(int type, const QUrl& name) override {
        if (!name.isLocalFile() || !name.toLocalFile().startsWith(folder_ + "/")) {
            return {};
        }
        return QTextBrowser::loadResource(type, name);
    }

private:
    QString folder_;
};

// The functions capture nothing and take the parent window with each call, so one set serves the
// editor and its sub-dialogs. The yes/no questions return true for Yes; the other functions just
// show something and return when it is closed.
FilterEditorBoxes DefaultBoxes() {
    FilterEditorBoxes b;
    b.missingDevice = [](QWidget* parent, const QString& device) {
        QMessageBox::warning(parent, L(46), L(1211).replace("%s", device));
    };
    b.confirmShortText = [](QWidget* parent) {
        return QMessageBox::warning(parent, L(46), L(539), QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    b.bodyInfo = [](QWidget* parent) {
        ConfirmSetup c;
        c.valueName = "DONT_SHOW_filters_info_about_body";
        c.message = Lang(580);
        c.title = Lang(404);
        c.iconKind = kIconInformation;
        c.enlargeSteps = 5;
        CConfirmDialog(c, parent).Run();
    };
    b.splitInfo = [](QWidget* parent) {
        ConfirmSetup c;
        c.valueName = "DONT_SHOW_add_email_filter_additional_warning";
        c.message = Lang(797);
        c.title = Lang(404);
        c.iconKind = kIconInformation;
        c.countdownSeconds = 120;
        c.enlargeSteps = 13;
        CConfirmDialog(c, parent).Run();
    };
    b.enableFiltering = [](QWidget* parent) {
        ConfirmSetup c;
        c.message = Lang(1382);
        c.title = Lang(46);
        c.iconKind = kIconWarning;
        c.buttonSet = kButtonsYesNo;
        c.enlargeSteps = 8;
        return CConfirmDialog(c, parent).Run() == 1;
    };
    b.outOfRange = [](QWidget* parent, const QString& text) {
        QMessageBox::warning(parent, L(46), text);
    };
    b.showPage = [](QWidget* parent, const std::string& pagePath) {
        QDialog viewer(parent);
        viewer.setObjectName("CHtmlViewerDialog");
        viewer.setWindowTitle(L(404));
        // Cuts the path at its last slash, so "/a/HTML_files/x.html" gives "/a/HTML_files". The
        // viewer compares against this folder plus a slash, so it must not end in one itself.
        std::string folder = pagePath.substr(0, pagePath.rfind('/'));
        auto* browser = new LocalPageViewer(Q(folder));
        browser->setSource(QUrl::fromLocalFile(Q(pagePath)));
        auto* layout = new QVBoxLayout(&viewer);
        layout->addWidget(browser);
        viewer.resize(640, 480);
        // exec blocks until the window closes, which is why the viewer can live on the stack. The
        // browser became its child through the layout and is destroyed with it.
        viewer.exec();
    };
    return b;
}

// A settings key that cannot be opened counts as filtering switched off, so accept in the editor
// then asks whether to enable it.
bool FilteringEnabled() {
    CSettingsKey key;
    return key.Open(Hive::CurrentUser, kSettingsRoot) && key.Number(kFiltersEnabledValue) != 0;
}

} // namespace

// Built on the first call and returned by reference, so a function assigned here replaces the
// default for later calls throughout the program. Callers look the set up again each time instead
// of keeping a copy. Assignments are not locked against use from another thread.
FilterEditorBoxes& FilterEditorPrompts() {
    static FilterEditorBoxes boxes = DefaultBoxes();
    return boxes;
}

// ---- Forwarding options

CFilterForwardOptionsDialog::CFilterForwardOptionsDialog(const CSpamFilter& f, QWidget* parent)
    : QDialog(parent) {
    // Shows the forwarding part of the filter. The filter is read here and not kept, so TakeInto
    // needs it passed again to store the result.
    setObjectName("CFilterForwardOptionsDialog");
    setWindowTitle(L(103));
    split_ = new QCheckBox(L(794));
    split_->setChecked(f.m_bSplit);
    limit_ = NumberField(kMessageLimitMin, kMessageLimitMax, f.m_nMessageLimit, L(795));
    original_ = new QCheckBox(L(798));
    original_->setChecked(f.m_bOriginalForm);
    excerptOnly_ = new QCheckBox(L(799));
    excerptOnly_->setChecked(f.m_bBodyPartOnly);
    // The two context widths pass through ShownContextWidth before display, while TakeInto stores
    // the field's number as it stands. Pressing OK therefore saves the width that was shown, even
    // if the filter held another.
    before_ = NumberField(kContextMin, kContextMax, ShownContextWidth(f.m_nCharsBefore), L(800));
    after_ = NumberField(kContextMin, kContextMax, ShownContextWidth(f.m_nCharsAfter), L(801));
    excerpt_ = new QLineEdit(Q(f.m_strExcerpt));
    excerpt_->setAccessibleName(L(799));
    excerptCase_ = new QCheckBox(L(175));
    excerptCase_->setChecked(f.m_bExcerptCase);
    every_ = new QCheckBox(L(802));
    every_->setChecked(f.m_bEveryOccurrence);

    auto* limitRow = new QHBoxLayout;
    limitRow->addWidget(new QLabel(L(795)));
    limitRow->addWidget(limit_);
    limitRow->addWidget(new QLabel(L(796)));
    limitRow->addStretch();
    auto* contextRow = new QHBoxLayout;
    contextRow->addWidget(before_);
    contextRow->addWidget(new QLabel(L(800)));
    contextRow->addWidget(after_);
    contextRow->addWidget(new QLabel(L(801)));
    contextRow->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split_);
    layout->addLayout(limitRow);
    layout->addWidget(original_);
    layout->addWidget(excerptOnly_);
    layout->addLayout(contextRow);
    layout->addWidget(excerpt_);
    layout->addWidget(excerptCase_);
    layout->addWidget(every_);
    layout->addWidget(OkCancel(this));

    connect(split_, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    connect(excerptOnly_, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    // The boxes were checked before the signals were connected, and a box left unchecked emits no
    // toggled at all, so the first state has to be set by hand.
    UpdateEnabled();
}

// Disabling a field keeps its content, and TakeInto copies disabled fields too. Switching an
// option off and on again later brings back the earlier numbers and excerpt.
void CFilterForwardOptionsDialog::UpdateEnabled() {
    limit_->setEnabled(split_->isChecked());
    bool excerpt = excerptOnly_->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{before_, after_, excerpt_, excerptCase_, every_}) {
        w->setEnabled(excerpt);
    }
}

// Keeps the dialog open until the three numbers lie within their limits, both ends included: with
// limits 10 and 50, 9 is refused and 50 passes. The note about splitting comes first, so it is
// requested again on each OK that follows a refused number. TakeInto relies on this check and does
// none itself.
void CFilterForwardOptionsDialog::accept() {
    if (split_->isChecked()) {
        FilterEditorPrompts().splitInfo(this);
    }
    for (QSpinBox* field : {limit_, before_, after_}) {
        int min = field->property("min").toInt();
        int max = field->property("max").toInt();
        if (field->value() < min || field->value() > max) {
            FilterEditorPrompts().outOfRange(
                this, OwnQ(kLineEnterNumberInRange, {std::to_string(min), std::to_string(max)}));
            // Selecting the whole number lets the next keystroke replace it. Returning at the
            // first bad field means that several bad fields are reported one per OK.
            field->setFocus();
            field->selectAll();
            return;
        }
    }
    QDialog::accept();
}

// Writes just the forwarding members and leaves the rest of the filter alone, so the sub-dialogs
// can be used in any order on the same copy. Call it after the dialog was accepted, when the
// ranges have been checked.
void CFilterForwardOptionsDialog::TakeInto(CSpamFilter& f) const {
    f.m_bSplit = split_->isChecked();
    f.m_nMessageLimit = limit_->value();
    f.m_bOriginalForm = original_->isChecked();
    f.m_bBodyPartOnly = excerptOnly_->isChecked();
    f.m_nCharsBefore = before_->value();
    f.m_nCharsAfter = after_->value();
    f.m_strExcerpt = excerpt_->text().toStdString();
    f.m_bExcerptCase = excerptCase_->isChecked();
    f.m_bEveryOccurrence = every_->isChecked();
}

// ---- Reply options

CFilterReplyOptionsDialog::CFilterReplyOptionsDialog(const CSpamFilter& f, QWidget* parent)
    : QDialog(parent) {
    // Shows the reply part of the filter. There is no accept of its own here, so OK takes any
    // text, an empty one included.
    setObjectName("CFilterReplyOptionsDialog");
    setWindowTitle(L(103));
    auto* group = new QGroupBox(L(1192));
    text_ = new QPlainTextEdit;
    text_->setPlainText(Q(f.m_strReplyText));
    text_->setAccessibleName(L(1192));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(text_);
    confirm_ = new QCheckBox(L(1193));
    confirm_->setChecked(f.m_bConfirmReply);
    report_ = new QCheckBox(L(1194));
    report_->setChecked(f.m_bReportReply);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addWidget(confirm_);
    layout->addWidget(report_);
    layout->addWidget(OkCancel(this));
    resize(460, 320);
}

void CFilterReplyOptionsDialog::TakeInto(CSpamFilter& f) const {
    f.m_strReplyText = text_->toPlainText().toStdString();
    f.m_bConfirmReply = confirm_->isChecked();
    f.m_bReportReply = report_->isChecked();
}

// ---- Schedule

CFilterScheduleDialog::CFilterScheduleDialog(const CSpamFilter& f, QWidget* parent)
    : QDialog(parent) {
    // Shows when the filter rests: a span of quiet hours and a set of excluded weekdays, two
    // settings that are switched independently of each other.
    setObjectName("CFilterScheduleDialog");
    setWindowTitle(L(1191));
    allHours_ = new QRadioButton(L(1197));
    quietHours_ = new QRadioButton(L(1198));
    (f.m_bAllHours ? allHours_ : quietHours_)->setChecked(true);
    from_ = new QTimeEdit(TimeOfStored(f.m_tQuietFrom));
    from_->setDisplayFormat("HH:mm:ss");
    from_->setAccessibleName(L(1198));
    until_ = new QTimeEdit(TimeOfStored(f.m_tQuietUntil));
    until_->setDisplayFormat("HH:mm:ss");
    until_->setAccessibleName(L(247));
    nextDay_ = new QLabel;
    days_ = new QCheckBox(L(1200));
    // The box means "exclude some days" and is therefore the opposite of m_bAllDays; TakeInto
    // inverts it back.
    days_->setChecked(!f.m_bAllDays);

    auto* hours = new QHBoxLayout;
    hours->addWidget(from_);
    hours->addWidget(new QLabel(L(247)));
    hours->addWidget(until_);
    hours->addWidget(nextDay_);
    hours->addStretch();
    auto* week = new QHBoxLayout;
    for (int d = 0; d < 7; ++d) {
        day_[d] = new QCheckBox(L(262 + d));
        day_[d]->setChecked((f.m_nExcludedDays >> d) & 1u);
        week->addWidget(day_[d]);
    }
    week->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(allHours_);
    layout->addWidget(quietHours_);
    layout->addLayout(hours);
    layout->addWidget(days_);
    layout->addLayout(week);
    layout->addWidget(OkCancel(this));

    // Watching one of the two radio buttons is enough: they exclude each other, so choosing either
    // one toggles allHours_.
    connect(allHours_, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
    connect(days_, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    connect(from_, &QTimeEdit::timeChanged, this, [this] { UpdateNextDay(); });
    connect(until_, &QTimeEdit::timeChanged, this, [this] { UpdateNextDay(); });
    UpdateEnabled();
    UpdateNextDay();
}

void CFilterScheduleDialog::UpdateEnabled() {
    bool quiet = quietHours_->isChecked();
    from_->setEnabled(quiet);
    until_->setEnabled(quiet);
    for (QCheckBox* d : day_) {
        d->setEnabled(days_->isChecked());
    }
}

// Compares the two times as seconds since midnight. For 22:00 to 06:00 it passes 79200 and 21600
// to EndsNextDay; when that says no, the label is emptied so that an old hint does not stay.
void CFilterScheduleDialog::UpdateNextDay() {
    int from = QTime(0, 0).secsTo(from_->time());
    int until = QTime(0, 0).secsTo(until_->time());
    nextDay_->setText(EndsNextDay(from, until) ? L(1199) : QString());
}

// Builds the day mask from the boxes: 0 and 2 checked give 1 | 4 = 5. Mask and times are stored
// even while their switches are off, so the user's choice is still there when the switch is turned
// on again.
void CFilterScheduleDialog::TakeInto(CSpamFilter& f) const {
    uint32_t days = 0;
    for (int d = 0; d < 7; ++d) {
        if (day_[d]->isChecked()) {
            days |= 1u << d;
        }
    }
    f.m_nExcludedDays = days;
    QTime from = from_->time();
    QTime until = until_->time();
    f.m_tQuietFrom = TimeOnReferenceDay(from.hour(), from.minute(), from.second());
    f.m_tQuietUntil = TimeOnReferenceDay(until.hour(), until.minute(), until.second());
    f.m_bAllHours = !quietHours_->isChecked();
    f.m_bAllDays = !days_->isChecked();
}

// ---- The editor

CFilterEditorDialog::CFilterEditorDialog(const CSpamFilter& filter, FilterSource source,
                                         std::vector<std::string> devices, std::string htmlFolder,
                                         QWidget* parent)
    : QDialog(parent), edited_(filter), source_(std::move(source)), devices_(std::move(devices)),
      htmlFolder_(std::move(htmlFolder)) {
    // edited_ is a copy of the caller's filter. The widgets hold the text, field, action and
    // device until accept collects them, while the sub-dialogs write straight into edited_.
    setObjectName("CFilterEditorDialog");
    setWindowTitle(L(197));

    auto* stringGroup = new QGroupBox(L(185));
    text_ = new QLineEdit;
    text_->setAccessibleName(L(185));
    case_ = new QCheckBox(L(175));
    auto* stringLayout = new QVBoxLayout(stringGroup);
    stringLayout->addWidget(text_);
    stringLayout->addWidget(case_);

    auto* fieldGroup = new QGroupBox(L(186));
    auto* fieldLayout = new QGridLayout(fieldGroup);
    // The position in this array plus one is the field number stored in the filter, and also fixes
    // the grid row. Changing the order would change the meaning of saved filters and would part
    // the two view buttons from their rows, 3 and 4.
    const int fieldLines[5] = {191, 190, 192, 189, 184};
    for (int i = 0; i < 5; ++i) {
        field_[i] = new QRadioButton(L(fieldLines[i]));
        fieldLayout->addWidget(field_[i], i, 0);
        // Connected to clicked and not to toggled, because setChecked emits no clicked. Filling
        // the dialog below thus neither replaces the filter's text nor brings up the note about
        // the body.
        connect(field_[i], &QRadioButton::clicked, this, [this, i] { FieldClicked(i + 1); });
    }
    viewBody_ = new QPushButton(L(53));
    viewBody_->setAccessibleName(L(53) + " " + L(189));
    viewHeader_ = new QPushButton(L(53));
    viewHeader_->setAccessibleName(L(53) + " " + L(184));
    fieldLayout->addWidget(viewBody_, 3, 1);
    fieldLayout->addWidget(viewHeader_, 4, 1);

    auto* actionGroup = new QGroupBox(L(187));
    auto* actionLayout = new QGridLayout(actionGroup);
    // As with the fields, position plus one is the stored action number. The device list and the
    // option buttons sit in rows 2 and 3, beside the forwarding and reply actions.
    const int actionLines[4] = {193, 194, 1209, 1190};
    for (int i = 0; i < 4; ++i) {
        action_[i] = new QRadioButton(L(actionLines[i]));
        actionLayout->addWidget(action_[i], i, 0);
        connect(action_[i], &QRadioButton::clicked, this, [this, i] { ActionClicked(i + 1); });
    }
    device_ = new QComboBox;
    device_->setAccessibleName(L(1209));
    // Entry 0 is the fixed line, so the devices start at index 1: devices_[0] is entry 1. Indexes
    // of this box go through DeviceEntryFor and DeviceNameOf, never straight into devices_.
    device_->addItem(L(1210));
    for (const std::string& d : devices_) {
        device_->addItem(Q(d));
    }
    forwardOptions_ = new QPushButton(L(103));
    forwardOptions_->setAccessibleName(L(1209) + " " + L(103));
    replyOptions_ = new QPushButton(L(103));
    replyOptions_->setAccessibleName(L(1190) + " " + L(103));
    actionLayout->addWidget(device_, 2, 1);
    actionLayout->addWidget(forwardOptions_, 2, 2);
    actionLayout->addWidget(replyOptions_, 3, 2);

    schedule_ = new QPushButton(L(1191));
    ok_ = new QPushButton(L(50));
    ok_->setDefault(true);
    auto* cancel = new QPushButton(L(51));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(schedule_);
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(stringGroup);
    layout->addWidget(fieldGroup);
    layout->addWidget(actionGroup);
    layout->addLayout(buttons);

    connect(text_, &QLineEdit::textChanged, this,
            [this](const QString& t) { ok_->setEnabled(!t.isEmpty()); });
    connect(ok_, &QPushButton::clicked, this, &CFilterEditorDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(forwardOptions_, &QPushButton::clicked, this, [this] { RunForwardOptions(); });
    connect(replyOptions_, &QPushButton::clicked, this, [this] { RunReplyOptions(); });
    connect(schedule_, &QPushButton::clicked, this, [this] { RunSchedule(); });
    connect(viewHeader_, &QPushButton::clicked, this,
            [this] { ShowText(source_.headers, kFieldHeaders); });
    connect(viewBody_, &QPushButton::clicked, this, [this] { ShowText(source_.body, kFieldBody); });

    // The shown state comes from the filter alone.
    int entry = DeviceEntryFor(edited_.m_strMobileDevice, devices_);
    // A negative entry means the filter names a device that is not in the list. The user is told
    // before the editor appears and entry 0 is chosen, so a later OK replaces the missing name.
    if (entry < 0) {
        FilterEditorPrompts().missingDevice(this, Q(edited_.m_strMobileDevice));
        entry = 0;
    }
    device_->setCurrentIndex(entry);
    // textChanged does not fire for a text that stays empty, so the button has to start disabled.
    ok_->setEnabled(false);
    // Action 0 marks a filter that has not been set up yet; it starts with the first action and
    // first field and an empty text. Numbers outside the known range fall back to the last choice:
    // a stored action of 7 is shown as reply, and OK then saves it as reply.
    if (edited_.m_nAction != 0) {
        int action =
            edited_.m_nAction >= 1 && edited_.m_nAction <= 3 ? edited_.m_nAction : kFilterReply;
        int field =
            edited_.m_nField >= 1 && edited_.m_nField <= 4 ? edited_.m_nField : kFieldHeaders;
        action_[action - 1]->setChecked(true);
        field_[field - 1]->setChecked(true);
        text_->setText(Q(edited_.m_strText));
        case_->setChecked(edited_.m_bCaseSensitive);
        ok_->setEnabled(!text_->text().isEmpty());
    } else {
        action_[0]->setChecked(true);
        field_[0]->setChecked(true);
    }
    // ActionClicked did not run for the setChecked calls above, so the dependent controls are set
    // here by the same rule.
    bool forward = action_[kFilterForward - 1]->isChecked();
    device_->setEnabled(forward);
    forwardOptions_->setEnabled(forward);
    replyOptions_->setEnabled(action_[kFilterReply - 1]->isChecked());
    // Without a source message there is nothing to view. EditFilterFile passes an empty source, so
    // both buttons stay disabled there.
    viewHeader_->setEnabled(!source_.headers.empty());
    viewBody_->setEnabled(!source_.body.empty());
}

void CFilterEditorDialog::ActionClicked(int action) {
    action_[action - 1]->setChecked(true);
    device_->setEnabled(action == kFilterForward);
    forwardOptions_->setEnabled(action == kFilterForward);
    replyOptions_->setEnabled(action == kFilterReply);
}

// For sender and subject, TextForFieldChoice decides from the present text and the source message
// what the text should become; the other fields leave it alone.
void CFilterEditorDialog::FieldClicked(int field) {
    field_[field - 1]->setChecked(true);
    if (field == kFieldSender || field == kFieldSubject) {
        std::string now = text_->text().toStdString();
        std::string next = TextForFieldChoice(now, source_, field);
        // Setting an equal text would still clear the line's undo history and move the cursor, so
        // it is skipped.
        if (next != now) {
            text_->setText(Q(next));
        }
    }
    if (field == kFieldBody) {
        FilterEditorPrompts().bodyInfo(this);
    }
}

// Both views write to the same page file, each replacing the one before. This works because the
// default viewer is modal and is closed before another text can be written.
void CFilterEditorDialog::ShowText(const std::string& text, int field) {
    field_[field - 1]->setFocus();
    std::string path = JoinPath(htmlFolder_, kMessageTextPage);
    // A page that cannot be written still opens the viewer, empty.
    EnsureFolder(htmlFolder_);
    WriteFileAtomically(path, MessageTextPage(text));
    FilterEditorPrompts().showPage(this, path);
}

// The window starts from edited_, including changes accepted earlier in this session. They reach
// the file only if the editor itself is accepted too.
void CFilterEditorDialog::RunForwardOptions() {
    CFilterForwardOptionsDialog window(edited_, this);
    if (window.exec() == QDialog::Accepted) {
        window.TakeInto(edited_);
    }
}

void CFilterEditorDialog::RunReplyOptions() {
    CFilterReplyOptionsDialog window(edited_, this);
    if (window.exec() == QDialog::Accepted) {
        window.TakeInto(edited_);
    }
}

void CFilterEditorDialog::RunSchedule() {
    CFilterScheduleDialog window(edited_, this);
    if (window.exec() == QDialog::Accepted) {
        window.TakeInto(edited_);
    }
}

// Runs the checks first and writes to edited_ after them, so a refused OK leaves the copy as it
// was and the dialog open.
void CFilterEditorDialog::accept() {
    std::string text = text_->text().toStdString();
    if (text.empty()) {
        return;
    }
    // The length is counted on the QString, not on the UTF-8 string: "grüße" has 5 characters but
    // 7 bytes and would escape the question if bytes were counted. Five characters ask, six do
    // not.
    if (text_->text().size() < 6 && !FilterEditorPrompts().confirmShortText(this)) {
        return;
    }
    // Starts from the last action and looks at the other three, so the result is a valid number
    // even if no button is checked. The field below is found in the same way.
    int action = kFilterReply;
    for (int i = 0; i < 3; ++i) {
        if (action_[i]->isChecked()) {
            action = i + 1;
        }
    }
    int field = kFieldHeaders;
    for (int i = 0; i < 4; ++i) {
        if (field_[i]->isChecked()) {
            field = i + 1;
        }
    }
    edited_.m_strText = text;
    edited_.m_nAction = action;
    edited_.m_nField = field;
    edited_.m_bCaseSensitive = case_->isChecked();
    edited_.m_strMobileDevice = DeviceNameOf(device_->currentIndex(), devices_);
    // Stamps the current version, so a filter loaded with another version number is saved with
    // this one.
    edited_.m_fVersion = CSpamFilter::kVersion;
    // The question is asked only while filtering is off. Answering no does not stop the filter
    // from being accepted; it just leaves the setting unchanged.
    if (!FilteringEnabled() && FilterEditorPrompts().enableFiltering(this)) {
        CSettingsKey key;
        if (key.Open(Hive::CurrentUser, kSettingsRoot)) {
            key.WriteString(kFiltersEnabledValue, "1");
        }
    }
    QDialog::accept();
}

namespace {

// An empty path means a new filter, for which AddFilter picks the file; otherwise the given file
// is written. False stands for both cancelling and a failed save, but after a failed save the user
// has already seen the error.
bool RunEditor(QWidget* parent, const std::string& dataFolder, const CSpamFilter& filter,
               const FilterSource& source, const std::vector<std::string>& devices,
               const std::string& path) {
    std::string html = ResolveName(dataFolder, "HTML_files");
    CFilterEditorDialog editor(filter, source, devices, html, parent);
    if (editor.exec() != QDialog::Accepted) {
        return false;
    }
    std::string error;
    // AddFilter reports success by a non-empty string and SaveFilter by a bool; both are brought
    // to one result here.
    bool saved = path.empty() ? !AddFilter(dataFolder, editor.Result(), &error).empty()
                              : SaveFilter(editor.Result(), path, &error);
    if (!saved) {
        QMessageBox box(QMessageBox::Critical, L(45), Q(error), QMessageBox::Ok, parent);
        // A message box guesses the format by default, so an error text holding something like a
        // tag could be drawn as rich text. Plain text shows it literally.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    return saved;
}

} // namespace

// With an empty path the editor opens on the defaults and creates a new filter. A file that cannot
// be loaded ends here with a message, since opening the editor on defaults would let OK overwrite
// that file.
bool EditFilterFile(QWidget* parent, const std::string& dataFolder, const std::string& path,
                    const std::vector<std::string>& devices) {
    CSpamFilter filter = NewFilterDefaults();
    if (!path.empty() && !LoadFilter(path, filter)) {
        QMessageBox::critical(parent, L(45), Q(OwnText(kLineFilterUnreadable, {path})));
        return false;
    }
    return RunEditor(parent, dataFolder, filter, {}, devices, path);
}

// The source message is used twice: to prefill the filter, and in the editor for the view buttons
// and the text suggested when a field is chosen. The empty path makes RunEditor add a new filter.
bool NewFilterFromMessage(QWidget* parent, const std::string& dataFolder,
                          const FilterSource& source, const std::vector<std::string>& devices) {
    return RunEditor(parent, dataFolder, FilterFromMessage(source), source, devices, {});
}

} // namespace mornbell::mail
