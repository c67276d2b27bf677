#!/usr/bin/env python3
"""Draws Mornbell's two characters, Bell and Owl, as SVG strips: one strip a
animation, its frames side by side, and the character.txt that describes
them. The build turns every strip into PNG at 1x and 2x.

usage: draw_characters.py OUTDIR   (the committed strips live beside this file)
"""
import math
import os
import sys

W, H = 96, 112

# name: (frames, ms, loop, return)
ANIMATIONS = {
    "Show": (8, 60, None, 0), "Hide": (8, 60, None, 0), "Idle": (12, 160, 0, 0),
    "Greet": (10, 90, None, 0), "GestureDown": (8, 100, None, 0),
    "GestureLeft": (8, 100, None, 0), "GestureRight": (8, 100, None, 0),
    "Search": (12, 120, None, 0), "Announce": (10, 100, None, 0), "Sad": (8, 140, None, 0),
    "Suggest": (10, 110, None, 0), "GetAttention": (10, 80, None, 2),
    "GetAttentionReturn": (4, 90, None, 0), "Process": (12, 110, 0, 0),
    "StopListening": (6, 100, None, 0), "Congratulate": (12, 90, None, 0),
    "Speak": (4, 110, 0, 0),
}


def ease(t):
    return 0.5 - 0.5 * math.cos(math.pi * max(0.0, min(1.0, t)))


def pose(anim, i, n):
    """The pose of frame i of n: what each part does."""
    t = i / max(1, n - 1)
    p = dict(scale=1.0, tilt=0.0, lift=0.0, armL=0.0, armR=0.0, eyes="open", look=0.0,
             mouth="smile", prop=None, phase=t)
    if anim == "Show":
        p["scale"] = ease(t)
    elif anim == "Hide":
        p["scale"] = 1 - ease(t)
    elif anim == "Idle":
        p["lift"] = 2 * math.sin(2 * math.pi * t)
        if i in (8, 9):
            p["eyes"] = "closed"
    elif anim == "Greet":
        p["armR"] = 120 + 25 * math.sin(4 * math.pi * t)
        p["mouth"] = "open"
        p["tilt"] = 6 * math.sin(2 * math.pi * t)
    elif anim == "GestureDown":
        p["armR"] = -40 * ease(2 * t)
        p["look"] = 0
        p["eyes"] = "down"
        p["prop"] = "down"
    elif anim == "GestureLeft":
        p["armL"] = 90 * ease(2 * t)
        p["look"] = -3
        p["prop"] = "left"
    elif anim == "GestureRight":
        p["armR"] = 90 * ease(2 * t)
        p["look"] = 3
        p["prop"] = "right"
    elif anim == "Search":
        p["look"] = 4 * math.sin(2 * math.pi * t)
        p["armR"] = 70
        p["prop"] = "lens"
        p["mouth"] = "flat"
    elif anim == "Announce":
        p["armL"] = p["armR"] = 140 * ease(2 * t)
        p["mouth"] = "open"
        p["lift"] = 4 * ease(2 * t)
    elif anim == "Sad":
        p["tilt"] = -10 * ease(2 * t)
        p["mouth"] = "sad"
        p["eyes"] = "sad"
        p["lift"] = -3 * ease(2 * t)
    elif anim == "Suggest":
        p["armR"] = 150 * ease(2 * t)
        p["prop"] = "bulb"
        p["mouth"] = "open"
    elif anim == "GetAttention":
        p["lift"] = 8 * abs(math.sin(3 * math.pi * t))
        p["armL"] = p["armR"] = 100
        p["eyes"] = "wide"
        p["prop"] = "bang"
        p["mouth"] = "open"
        if i >= n - 2:
            p["lift"] = 0
            p["armL"] = p["armR"] = 100 * (n - 1 - i) / 2
    elif anim == "GetAttentionReturn":
        p["armL"] = p["armR"] = 60 * (1 - t)
        p["eyes"] = "wide" if t < 0.5 else "open"
    elif anim == "Process":
        p["prop"] = "dots"
        p["look"] = 2
        p["eyes"] = "up"
        p["mouth"] = "flat"
        p["armL"] = 30
    elif anim == "StopListening":
        p["armL"] = 30 * (1 - t)
        p["eyes"] = "closed" if i == 2 else "open"
    elif anim == "Congratulate":
        p["armL"] = p["armR"] = 130 + 20 * math.sin(4 * math.pi * t)
        p["lift"] = 5 * abs(math.sin(2 * math.pi * t))
        p["prop"] = "sparkle"
        p["mouth"] = "open"
        p["eyes"] = "happy"
    elif anim == "Speak":
        p["mouth"] = "open" if i % 2 == 0 else "o"
    return p


def eyes(cx, cy, gap, r, p, pupil=True):
    out = []
    for side in (-1, 1):
        x = cx + side * gap
        kind = p["eyes"]
        if kind == "closed":
            out.append('<path d="M%.1f %.1f q%.1f %.1f %.1f 0" stroke="#3a2a1a" '
                       'stroke-width="2.2" fill="none" stroke-linecap="round"/>'
                       % (x - r, cy, r, r * 0.8, 2 * r))
        elif kind == "happy":
            out.append('<path d="M%.1f %.1f q%.1f %.1f %.1f 0" stroke="#3a2a1a" '
                       'stroke-width="2.2" fill="none" stroke-linecap="round"/>'
                       % (x - r, cy + 1, r, -r * 1.2, 2 * r))
        else:
            rr = r * (1.25 if kind == "wide" else 1.0)
            out.append('<circle cx="%.1f" cy="%.1f" r="%.1f" fill="#fff" stroke="#3a2a1a" '
                       'stroke-width="1.5"/>' % (x, cy, rr))
            if pupil:
                dy = {"down": rr * 0.45, "up": -rr * 0.45}.get(kind, 0)
                out.append('<circle cx="%.1f" cy="%.1f" r="%.1f" fill="#2a1d12"/>'
                           % (x + p["look"] * rr / 6, cy + dy, rr * 0.5))
                out.append('<circle cx="%.1f" cy="%.1f" r="%.1f" fill="#fff"/>'
                           % (x + p["look"] * rr / 6 - rr * 0.18, cy + dy - rr * 0.2, rr * 0.16))
            if kind == "sad":
                out.append('<path d="M%.1f %.1f l%.1f %.1f" stroke="#3a2a1a" stroke-width="2" '
                           'stroke-linecap="round"/>'
                           % (x - side * rr, cy - rr - 3, side * 2 * rr, 3))
    return "".join(out)


def mouth(cx, cy, w, p):
    m = p["mouth"]
    if m == "smile":
        return ('<path d="M%.1f %.1f q%.1f %.1f %.1f 0" stroke="#5a2a1a" stroke-width="2.2" '
                'fill="none" stroke-linecap="round"/>' % (cx - w, cy, w, w * 0.7, 2 * w))
    if m == "sad":
        return ('<path d="M%.1f %.1f q%.1f %.1f %.1f 0" stroke="#5a2a1a" stroke-width="2.2" '
                'fill="none" stroke-linecap="round"/>' % (cx - w, cy + 3, w, -w * 0.7, 2 * w))
    if m == "flat":
        return ('<path d="M%.1f %.1f h%.1f" stroke="#5a2a1a" stroke-width="2.2" '
                'stroke-linecap="round"/>' % (cx - w * 0.7, cy + 1, 1.4 * w))
    if m == "o":
        return ('<ellipse cx="%.1f" cy="%.1f" rx="%.1f" ry="%.1f" fill="#7a2a22"/>'
                % (cx, cy + 2, w * 0.45, w * 0.4))
    return ('<path d="M%.1f %.1f q%.1f %.1f %.1f 0 z" fill="#7a2a22" stroke="#5a2a1a" '
            'stroke-width="1.5"/>' % (cx - w, cy, w, w * 1.1, 2 * w))


def prop(p, anchor_x, top):
    k = p["prop"]
    t = p["phase"]
    if k == "sparkle":
        out = []
        for j, (x, y) in enumerate(((14, 18), (82, 14), (10, 60), (86, 56))):
            s = 3 + 2.5 * abs(math.sin(math.pi * (2 * t + j / 2)))
            out.append('<path d="M%d %.1f L%.1f %d L%d %.1f L%.1f %d Z" fill="#ffd23f" '
                       'stroke="#e0a000" stroke-width="0.8"/>'
                       % (x, y - s, x + s / 3, y, x, y + s, x - s / 3, y))
            out.append('<path d="M%.1f %d L%d %.1f L%.1f %d L%d %.1f Z" fill="#ffd23f"/>'
                       % (x - s, y, x, y - s / 3, x + s, y, x, y + s / 3))
        return "".join(out)
    if k == "lens":
        x = 74 + 4 * math.sin(2 * math.pi * t)
        return ('<circle cx="%.1f" cy="44" r="9" fill="#cfe8ff" fill-opacity="0.6" '
                'stroke="#444" stroke-width="2.5"/><path d="M%.1f 51 l7 9" stroke="#6b4a2a" '
                'stroke-width="4" stroke-linecap="round"/>' % (x, x + 5))
    if k == "dots":
        out = []
        for j in range(3):
            on = int(t * 12) % 3 == j
            out.append('<circle cx="%d" cy="10" r="%.1f" fill="%s"/>'
                       % (36 + 12 * j, 3.5 if on else 2.5, "#4a7fd0" if on else "#9bb7e0"))
        return "".join(out)
    if k == "bang":
        return ('<path d="M80 6 L86 6 L84 24 L82 24 Z" fill="#e23a2a"/>'
                '<circle cx="83" cy="29" r="2.6" fill="#e23a2a"/>')
    if k == "bulb":
        glow = 0.4 + 0.6 * ease(2 * t)
        return ('<circle cx="78" cy="14" r="8" fill="#fff36b" fill-opacity="%.2f" '
                'stroke="#c9a300" stroke-width="1.4"/><rect x="75" y="21" width="6" height="4" '
                'fill="#8a8a8a"/>' % glow)
    if k in ("down", "left", "right"):
        d = {"down": "M48 104 l-5 -6 h10 z", "left": "M4 60 l7 -5 v10 z",
             "right": "M92 60 l-7 -5 v10 z"}[k]
        return '<path d="%s" fill="#4a7fd0" fill-opacity="%.2f"/>' % (d, ease(2 * t))
    return ""


def arm(x, y, angle, length, colour, side):
    # angle 0 hangs down; positive raises the arm outwards.
    a = math.radians(angle)
    ex = x + side * length * math.sin(a)
    ey = y + length * math.cos(a)
    return ('<path d="M%.1f %.1f L%.1f %.1f" stroke="%s" stroke-width="7" '
            'stroke-linecap="round"/><circle cx="%.1f" cy="%.1f" r="4.5" fill="%s"/>'
            % (x, y, ex, ey, colour, ex, ey, colour))


def bell(p):
    body = ('<path d="M48 18 C30 18 24 34 24 52 C24 66 20 74 14 80 L82 80 C76 74 72 66 72 52 '
            'C72 34 66 18 48 18 Z" fill="url(#gold)" stroke="#9a6a08" stroke-width="2"/>'
            '<rect x="12" y="78" width="72" height="8" rx="4" fill="#e9b22a" stroke="#9a6a08" '
            'stroke-width="2"/>'
            '<circle cx="48" cy="14" r="5" fill="none" stroke="#9a6a08" stroke-width="3"/>'
            '<path d="M36 28 C32 34 31 44 31 52" stroke="#fff6c8" stroke-width="3" '
            'fill="none" stroke-linecap="round" stroke-opacity="0.8"/>')
    swing = 4 * math.sin(2 * math.pi * p["phase"]) if p["mouth"] in ("open", "o") else 0
    clapper = '<circle cx="%.1f" cy="92" r="6" fill="#b3770a" stroke="#7a5006" ' \
              'stroke-width="1.5"/>' % (48 + swing)
    face = eyes(48, 50, 10, 5.5, p) + mouth(48, 64, 7, p)
    cheeks = ('<ellipse cx="31" cy="62" rx="4" ry="2.5" fill="#ff8a7a" fill-opacity="0.6"/>'
              '<ellipse cx="65" cy="62" rx="4" ry="2.5" fill="#ff8a7a" fill-opacity="0.6"/>')
    arms = arm(24, 58, p["armL"], 16, "#d99a14", -1) + arm(72, 58, p["armR"], 16, "#d99a14", 1)
    return clapper + arms + body + cheeks + face, ('<linearGradient id="gold" x1="0" x2="1">'
                                                   '<stop offset="0" stop-color="#ffe27a"/>'
                                                   '<stop offset="1" stop-color="#e2a21c"/>'
                                                   '</linearGradient>')


def owl(p):
    body = ('<ellipse cx="48" cy="62" rx="28" ry="34" fill="url(#feather)" stroke="#5a3a1e" '
            'stroke-width="2"/>'
            '<path d="M24 36 L22 20 L36 30 Z M72 36 L74 20 L60 30 Z" fill="#7a4f2a" '
            'stroke="#5a3a1e" stroke-width="1.5"/>'
            '<ellipse cx="48" cy="74" rx="16" ry="18" fill="#f2dcb8"/>'
            '<path d="M40 70 q2 3 4 0 M48 76 q2 3 4 0 M42 82 q2 3 4 0 M52 68 q2 3 4 0" '
            'stroke="#c9a67a" stroke-width="1.4" fill="none"/>'
            '<path d="M38 96 l-3 6 M42 96 l0 7 M54 96 l0 7 M58 96 l3 6" stroke="#e0902a" '
            'stroke-width="3" stroke-linecap="round"/>')
    discs = ('<circle cx="38" cy="46" r="11" fill="#f6ead2" stroke="#5a3a1e" stroke-width="1.2"/>'
             '<circle cx="58" cy="46" r="11" fill="#f6ead2" stroke="#5a3a1e" stroke-width="1.2"/>')
    face = eyes(48, 46, 10, 7, p)
    m = p["mouth"]
    beak = ('<path d="M44 56 L52 56 L48 %d Z" fill="#f0a030" stroke="#a86414" stroke-width="1.2"/>'
            % (66 if m in ("open", "o") else 62))
    if m in ("open", "o"):
        beak += '<path d="M45 58 L51 58 L48 63 Z" fill="#7a2a22"/>'
    elif m == "sad":
        beak += '<path d="M42 68 q6 -3 12 0" stroke="#5a3a1e" stroke-width="1.6" fill="none"/>'
    wings = arm(22, 56, p["armL"], 20, "#8a5a30", -1) + arm(74, 56, p["armR"], 20, "#8a5a30", 1)
    return wings + body + discs + face + beak, ('<linearGradient id="feather" x1="0" y1="0" x2="0" '
                                                'y2="1"><stop offset="0" stop-color="#b07a46"/>'
                                                '<stop offset="1" stop-color="#7a4f2a"/>'
                                                '</linearGradient>')


CHARACTERS = {
    "Bell": ("Bell", bell, (48, 64)),
    "Owl": ("Owl", owl, (48, 58)),
}


def frame(draw, p, index):
    parts, defs = draw(p)
    s = p["scale"]
    cx, cy = 48, 100
    inner = ('<g transform="translate(%.2f %.2f) scale(%.3f) translate(%.2f %.2f) '
             'rotate(%.2f 48 14)">%s</g>' % (cx, cy, s, -cx, -cy - p["lift"], p["tilt"], parts))
    if s <= 0.001:
        inner = ""
    return defs, '<g transform="translate(%d 0)">%s%s</g>' % (
        index * W, inner, prop(p, 48, 0) if s > 0.999 else "")


def strip(draw, anim, frames):
    defs = ""
    body = []
    for i in range(frames):
        d, g = frame(draw, pose(anim, i, frames), i)
        defs = d
        body.append(g)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
            '<defs>%s</defs>%s</svg>\n' % (W * frames, H, W * frames, H, defs, "".join(body)))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for folder, (name, draw, mouth_point) in CHARACTERS.items():
        d = os.path.join(out, folder)
        os.makedirs(d, exist_ok=True)
        lines = ["# " + name + ", drawn by draw_characters.py", "mornbell-character 1",
                 "name " + name, "frame %d %d" % (W, H), "mouth %d %d" % mouth_point]
        for anim, (frames, ms, loop, ret) in ANIMATIONS.items():
            file = anim.lower()
            with open(os.path.join(d, file + ".svg"), "w") as f:
                f.write(strip(draw, anim, frames))
            line = "animation %s %s.png frames %d ms %d" % (anim, file, frames, ms)
            if loop is not None:
                line += " loop %d" % loop
            if ret:
                line += " return %d" % ret
            lines.append(line)
        with open(os.path.join(d, "character.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
