/*
 * Brings the toolkit in line with the program's language and gives widgets names for screen
 * readers. ApplyToolkitLanguage sets the default locale, the toolkit's own translations and the
 * layout direction, and may be called again after a change of language. InstallAccessibleNames
 * puts one event filter on the application, which derives a missing name as a widget is shown.
 * Both need the application object to exist.
 */
#include "common/ui/toolkit_language.h"

#include "common/own_lines.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTranslator>

namespace mornbell {
namespace {

// A caption as a screen reader should say it: without the "&" of the key.
QString Spoken(QString text) {
    // A doubled "&" stands for a real one and is parked as a private-use character while the key
    // marks are removed: "Save && E&xit" becomes "Save & Exit".
    text.replace("&&", QString(QChar(0xE000)));
    text.remove('&');
    text.replace(QChar(0xE000), "&");
    return text.simplified();
}

// The label that names `field`: its buddy, its form row, or the label just
// before it in its layout.
QString LabelFor(QWidget* field) {
    QWidget* parent = field->parentWidget();
    if (parent == nullptr) {
        return {};
    }
    // A buddy is an explicit link, so it is tried before any guess from the layout.
    for (QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->buddy() == field) {
            return Spoken(label->text());
        }
    }
    QLayout* layout = parent->layout();
    // Nested layouts are visited through this list instead of by recursion; a null entry, as when
    // the parent has no layout, is skipped.
    std::vector<QLayout*> pending{layout};
    while (!pending.empty()) {
        QLayout* l = pending.back();
        pending.pop_back();
        if (l == nullptr) {
            continue;
        }
        if (auto* form = qobject_cast<QFormLayout*>(l)) {
            if (auto* label = qobject_cast<QLabel*>(form->labelForField(field))) {
                return Spoken(label->text());
            }
        }
        // Starts afresh for each layout, so a label in an outer layout doesn't name a field inside
        // a nested one.
        QLabel* before = nullptr;
        for (int i = 0; i < l->count(); ++i) {
            QLayoutItem* item = l->itemAt(i);
            if (item->layout() != nullptr) {
                pending.push_back(item->layout());
            }
            QWidget* w = item->widget();
            if (w == field && before != nullptr) {
                return Spoken(before->text());
            }
            if (auto* label = qobject_cast<QLabel*>(w)) {
                before = label;
            } else if (w != nullptr) {
                // Another widget in between breaks the link: in label, edit, button, edit, the
                // second edit isn't named after the label. Spacers and nested layouts don't break
                // it.
                before = nullptr;
            }
        }
    }
    return {};
}

QString NameOf(QWidget* w) {
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        QString text = Spoken(button->text());
        // Buttons that show only an icon are named by their tool tip.
        return text.isEmpty() ? Spoken(button->toolTip()) : text;
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
        return Spoken(group->title());
    }
    if (qobject_cast<QLineEdit*>(w) != nullptr || qobject_cast<QAbstractSpinBox*>(w) != nullptr ||
        qobject_cast<QComboBox*>(w) != nullptr || qobject_cast<QPlainTextEdit*>(w) != nullptr ||
        qobject_cast<QTextEdit*>(w) != nullptr) {
        QString label = LabelFor(w);
        if (!label.isEmpty()) {
            return label;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            return Spoken(edit->placeholderText());
        }
        return Spoken(w->toolTip());
    }
    // Other kinds of widget get no name, and the filter then leaves them untouched.
    return {};
}

class AccessibleNamer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->isWidgetType()) {
            auto* w = static_cast<QWidget*>(object);
            // A name that is already there is kept, so code can set a better one before the widget
            // is shown.
            if (w->accessibleName().isEmpty()) {
                QString name = NameOf(w);
                if (!name.isEmpty()) {
                    w->setAccessibleName(name);
                }
            }
        }
        // The event is only observed; returning true would keep it from the widget.
        return false;
    }
};

} // namespace

ToolkitLanguage ApplyToolkitLanguage() {
    // Remembers the translator between calls. A QPointer turns null when its object is deleted,
    // including when the application object takes its children down.
    static QPointer<QTranslator> installed;
    ToolkitLanguage result;
    result.tag = QString::fromStdString(OwnText(kLineLanguageTag)).trimmed();
    QLocale locale(result.tag);
    QLocale::setDefault(locale);
    result.direction = locale.textDirection();
    if (installed) {
        // The previous language's translator goes first, so its texts can't show through if the
        // new catalogue fails to load.
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    auto* translator = new QTranslator(qApp);
    result.catalogueLoaded = translator->load("qtbase_" + result.tag,
                                              QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (result.catalogueLoaded) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        delete translator;
    }
    // Set even without a catalogue: the direction comes from the locale, not from the
    // translations.
    QGuiApplication::setLayoutDirection(result.direction);
    return result;
}

void InstallAccessibleNames() {
    static QPointer<AccessibleNamer> namer;
    // A second call must not add another filter, which would look at each event again.
    if (!namer) {
        namer = new AccessibleNamer(qApp);
        qApp->installEventFilter(namer);
    }
}

} // namespace mornbell
