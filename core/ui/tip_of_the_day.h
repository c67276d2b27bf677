#pragma once

#include "core/shell_ports.h"
#include "core/tip_deck.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace mornbell {

// Tips drawn at random without repetition, with a link line for tips that
// carry one.
class CTipOfTheDay : public QDialog {
    Q_OBJECT
public:
    explicit CTipOfTheDay(AssistantCompanion& companion, QWidget* parent = nullptr,
                          uint32_t seed = 0);
    ~CTipOfTheDay() override;

    void ShowNext();
    int CurrentLine() const { return current_; }
    const TipDeck& Deck() const { return deck_; }
    QLabel* TipLabel() const { return text_; }
    QLabel* LinkLabel() const { return link_; }
    QCheckBox* StartupBox() const { return startup_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    AssistantCompanion& companion_;
    TipDeck deck_;
    int current_ = 0;
    std::string address_;
    QLabel* text_;
    QLabel* link_;
    QLabel* counter_;
    QCheckBox* startup_;
    bool announced_ = false;
};

// Opens the window (one at a time).
void ShowTipOfTheDay(QWidget* parent, AssistantCompanion& companion);

// 0 while a Tip of the Day window exists, 1 otherwise.
extern int g_tipWindowClosed;

} // namespace mornbell
