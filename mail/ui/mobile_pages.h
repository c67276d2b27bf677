#pragma once

#include "mail/mobile_devices.h"
#include "setup_pages/ui/setup_page.h"

#include <QDialog>

#include <functional>

#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace mornbell::mail {

// The default mobile device: its address, the sender and server of every
// forwarded text, the longest text, and the server and sender used where
// those are empty (filled by the defaults button from the first account
// that has an SMTP server).
class CMobileDevicePage : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CMobileDevicePage(QWidget* parent);
    bool Store() override;

private:
    void FillDefaults();

    QLineEdit* to_;
    QLineEdit* from_;
    QLineEdit* server_;
    QSpinBox* max_;
    QLineEdit* fallbackServer_;
    QLineEdit* fallbackFrom_;
    QPushButton* defaults_;
};

// The boxes of forwarding and the hourly limit.
class CMobileMorePage : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CMobileMorePage(QWidget* parent);
    bool Store() override;

private:
    QCheckBox* showErrors_;
    QCheckBox* noAsk_;
    QCheckBox* noSuccess_;
    QSpinBox* perHour_;
};

// What forwarded mail holds.
class CMailForwardingPage : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CMailForwardingPage(QWidget* parent);
    bool Store() override;

private:
    QCheckBox* date_;
    QCheckBox* sender_;
    QCheckBox* subject_;
    QCheckBox* keepShort_;
    QCheckBox* removeSpaces_;
    QCheckBox* parseBody_;
    QLineEdit* tag1_;
    QLineEdit* tag2_;
    QLineEdit* forwardSubject_;
};

// One extra device: name, address and longest text. OK is refused (with the
// reason shown) while the table with this entry could not be stored.
class CMobileDeviceDialog : public QDialog {
    Q_OBJECT
public:
    // `others`: the table without the entry being edited.
    CMobileDeviceDialog(QWidget* parent, const MobileDevice& device,
                        std::vector<MobileDevice> others);
    MobileDevice Device() const;
    void accept() override;

private:
    std::vector<MobileDevice> others_;
    QLineEdit* name_;
    QLineEdit* email_;
    QSpinBox* max_;
};

// The extra devices. Every change saves the whole table at once.
class CMobileDevicesPage : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CMobileDevicesPage(QWidget* parent);
    bool Store() override { return true; }
    QList<QWidget*> NotChanges() const override;

    // The dialog's run, replaced by tests: true when it was accepted.
    using DeviceEditor = std::function<bool(CMobileDeviceDialog& dialog)>;
    static DeviceEditor& Editor();

private:
    void Refill();
    void Edit(int row);
    void Delete();
    bool Save(const std::vector<MobileDevice>& table);

    std::vector<MobileDevice> table_;
    QListWidget* list_;
    QPushButton* add_;
    QPushButton* edit_;
    QPushButton* delete_;
};

} // namespace mornbell::mail
