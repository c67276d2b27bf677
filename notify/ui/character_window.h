#pragma once

#include "notify/character_description.h"

#include <QBitmap>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <vector>

class QTimer;

namespace mornbell::notify {

class CSpeechBubble;

// What the window asks to have spoken; returns the length of the audio in
// milliseconds (0: nothing is spoken). Called on the UI thread; it must
// not block.
using SpeakFunction = std::function<int(const std::string& text, bool whisper)>;

// One request to the character, performed in the order received.
struct CharacterRequest {
    enum class Kind { Show, Hide, Play, Speak, Think, Move };
    Kind kind = Kind::Play;
    std::string name; // animation, or text
    bool whisper = false;
    int x = 0;
    int y = 0;
    int ms = 0;
};

// A character on the desktop: a frameless window above the others that is
// never activated, has no taskbar entry and takes no keyboard input; its
// shape is the alpha of the frame shown, so no compositor is needed. A
// click on it is reported (it ends the stage). Lives on the UI thread.
class CCharacterWindow : public QWidget {
    Q_OBJECT
public:
    explicit CCharacterWindow(SpeakFunction speak = {});
    ~CCharacterWindow() override;

    // Loads the strips of an inspected folder, each under the image reader's
    // allocation limit; false with the reason.
    bool Load(const CharacterFolder& folder, std::string& error);
    bool Loaded() const { return !frames_.empty(); }
    const std::string& Folder() const { return folder_; }

    // Queues a request; it starts when the ones before it have taken their time.
    void Perform(CharacterRequest request);

    // Where the bubble's tail points, in screen coordinates.
    QPoint MouthOnScreen() const;
    // The requests still waiting (for tests).
    size_t Waiting() const { return queue_.size(); }
    bool Busy() const { return busy_; }
    const std::string& CurrentAnimation() const { return animation_; }
    int CurrentFrame() const { return frame_; }
    CSpeechBubble* Bubble() const { return bubble_; }

    // The reading time of a text: at least 2.5 s, 60 ms a character.
    static int ReadingMs(const std::string& text);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Strip {
        const CharacterAnimation* animation = nullptr;
        std::vector<QPixmap> frames;
        std::vector<QBitmap> masks;
    };

    void Next();
    void Start(const CharacterRequest& r);
    void Finish();
    void StartAnimation(const std::string& name);
    void Tick();
    void ShowFrame();
    QRect Area() const;
    QPoint Clamp(QPoint p) const;

    CharacterDescription description_;
    std::string folder_;
    std::vector<Strip> frames_;
    int animationIndex_ = -1;
    std::string animation_;
    int frame_ = 0;
    bool hideAfter_ = false;
    std::deque<CharacterRequest> queue_;
    bool busy_ = false;
    QTimer* frameTimer_;
    QTimer* requestTimer_;
    QTimer* moveTimer_;
    QPoint moveFrom_;
    QPoint moveTo_;
    qint64 moveStarted_ = 0;
    int moveMs_ = 0;
    CSpeechBubble* bubble_;
    SpeakFunction speak_;
    double scale_ = 1.0;
};

// The bubble beside the character: a rounded body with a tail whose tip is
// the mouth, or the thought form (a cloud and small circles). Drawn like
// the tray balloon, shaped by its own outline.
class CSpeechBubble : public QWidget {
    Q_OBJECT
public:
    CSpeechBubble();
    void ShowText(const QString& text, bool thought, QPoint mouth);
    const QString& Text() const { return text_; }
    bool Thought() const { return thought_; }
    bool TailDown() const { return tailDown_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPainterPath Shape() const;
    QString text_;
    bool thought_ = false;
    bool tailDown_ = true;
    QPoint tip_; // in the bubble's coordinates
    QRect body_;
    QColor background_;
    QColor textColour_;
};

} // namespace mornbell::notify
