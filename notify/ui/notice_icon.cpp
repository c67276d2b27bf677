/*
 * Draws a mail account's picture for a notification and converts it to plain RGBA bytes.
 * AccountNoticeImage does the painting, and AccountNoticeIcon repacks its result row by row for
 * the notifier.
 */
#include "notify/ui/notice_icon.h"

#include "common/icon_table.h"
#include "common/ui/app_icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace mornbell::notify {
namespace {

QColor FromBgr(uint32_t bgr) {
    // Red is the lowest byte: 0xFF8000 gives red 0, green 128, blue 255. The top byte is ignored.
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

} // namespace

QImage AccountNoticeImage(const BalloonOrigin& origin) {
    const int size = kNoticeIconSize;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    square.addRoundedRect(QRectF(1, 1, size - 2, size - 2), 10, 10);
    p.fillPath(square, FromBgr(origin.background));
    // With unread mail the icon shrinks to 36 and moves up to rows 4 to 39, leaving the rows from
    // 40 for the count; otherwise 44 px are centred with 10 px around.
    const int mail = origin.unread > 0 ? 36 : 44;
    p.drawPixmap(QRect((size - mail) / 2, origin.unread > 0 ? 4 : (size - mail) / 2, mail, mail),
                 ProductPixmap(kIconTabMail, mail));
    if (origin.unread > 0) {
        QFont font("DejaVu Sans");
        font.setBold(true);
        font.setPixelSize(18);
        p.setFont(font);
        p.setPen(FromBgr(origin.foreground));
        QString count = origin.unread > 999 ? "999+" : QString::number(origin.unread);
        p.drawText(QRect(0, 40, size, 22), Qt::AlignCenter, count);
    }
    p.end();
    return image;
}

platform::NoticeImage AccountNoticeIcon(const BalloonOrigin& origin) {
    QImage rgba = AccountNoticeImage(origin).convertToFormat(QImage::Format_RGBA8888);
    platform::NoticeImage out;
    out.width = rgba.width();
    out.height = rgba.height();
    out.rgba.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4);
    for (int y = 0; y < out.height; ++y) {
        const uchar* row = rgba.constScanLine(y);
        // Only the pixels of a row are copied, so the output is tightly packed: row y starts at y
        // * 256 for a width of 64.
        std::copy(row, row + out.width * 4,
                  out.rgba.begin() + static_cast<ptrdiff_t>(y) * out.width * 4);
    }
    return out;
}

} // namespace mornbell::notify
