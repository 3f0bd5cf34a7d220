// SPDX-License-Identifier: MIT
// Build step: renders every picture of the dialog templates at the size its control shows it at,
// for the screen scales that matter, into one table compiled into the program. A start then
// draws its pictures without parsing or rendering any SVG, the first start as every other.
//
// The sizes are the controls' own: each template's picture controls are made as the dialog layer
// makes them (its font, the program's style), and their contents measured. The pictures are the
// built ones (texts outlined), drawn as the picture control draws them.
//
// Table layout (host order): "CBRNDR1\n", the entry count (32-bit), then per entry the picture's
// name (48 bytes, NUL-padded), width, height, offset and length of its pixels (32-bit each, the
// offset from the table's start); then the pixels of each, premultiplied ARGB run-length coded:
// a word n << 1 | 1 and one pixel for n equal pixels, a word n << 1 and n pixels as they are.
//
// The program's window icon is in the table too, square, at the sizes window managers ask for.
//
// usage: picture_renders OUT
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QStyleFactory>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/control_widgets.h"
#include "framework/dialog_units.h"
#include "framework/picture_cache.h"
#include "resources/all_templates.h"

namespace {

// The scales a desktop offers most: whole and the common fractional steps.
constexpr qreal kScales[] = {1.0, 1.25, 1.5, 2.0};
constexpr char kIcon[] = ":/pictures/clockbench.svg";
constexpr int kIconSizes[] = {16, 32, 48, 64};

void Put(std::vector<std::uint32_t>& out, std::uint32_t word) {
    out.push_back(word);
}

std::vector<std::uint32_t> RunLengths(const QImage& image) {
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(image.constBits());
    const std::size_t count = static_cast<std::size_t>(image.width()) * image.height();
    std::vector<std::uint32_t> out;
    std::size_t i = 0;
    while (i < count) {
        std::size_t same = 1;
        while (i + same < count && pixels[i + same] == pixels[i])
            ++same;
        if (same >= 3) {
            Put(out, static_cast<std::uint32_t>(same << 1 | 1));
            Put(out, pixels[i]);
            i += same;
            continue;
        }
        // Literal pixels up to the next run of three alike.
        std::size_t end = i;
        while (end < count && !(end + 2 < count && pixels[end] == pixels[end + 1] &&
                                pixels[end] == pixels[end + 2]))
            ++end;
        Put(out, static_cast<std::uint32_t>((end - i) << 1));
        out.insert(out.end(), pixels + i, pixels + end);
        i = end;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: picture_renders OUT\n");
        return 2;
    }
    QApplication application(argc, argv);
    // As the program starts: its style and font decide the controls' sizes.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(DialogFont());

    // Picture and size in device pixels, once each.
    std::set<std::pair<std::string, std::pair<int, int>>> seen;
    struct Entry {
        std::string name;
        QSize pixels;
        std::vector<std::uint32_t> data;
    };
    std::vector<Entry> entries;
    // As the picture control renders it when it has nothing built or kept.
    const auto render = [&](const QString& path, QSizeF size, qreal ratio) {
        const QSize pixels = (size * ratio).toSize();
        const std::string name = QFileInfo(path).completeBaseName().toStdString();
        if (name.size() >= 48 || !seen.insert({name, {pixels.width(), pixels.height()}}).second)
            return true;
        QFile source(path);
        const QImage image =
            source.open(QIODevice::ReadOnly) ? RenderPicture(source.readAll(), pixels) : QImage();
        if (image.isNull()) {
            std::fprintf(stderr, "picture_renders: cannot draw %s\n", qPrintable(path));
            return false;
        }
        entries.push_back({name, pixels, RunLengths(image)});
        return true;
    };
    for (const int size : kIconSizes)
        if (!render(QString::fromLatin1(kIcon), QSizeF(size, size), 1.0))
            return 1;
    for (const NamedTemplate& named : AllTemplates()) {
        const DialogTemplate& tmpl = named.get();
        QWidget host;
        const QFont font = TemplateFont(tmpl);
        host.setFont(font);
        const DialogBaseUnits base = BaseUnits(font);
        for (const ControlTemplate& control : tmpl.controls) {
            if (control.kind != ControlKind::Picture || control.text == nullptr)
                continue;
            StaticControl widget(control, &host);
            widget.setGeometry(
                DialogUnitsToPixels(QRect(control.x, control.y, control.cx, control.cy), base));
            const QSizeF size(widget.contentsRect().size());
            const QString path = QString::fromUtf8(control.text);
            if (size.isEmpty())
                continue;
            for (const qreal ratio : kScales)
                if (!render(path, size, ratio))
                    return 1;
        }
    }

    QByteArray table("CBRNDR1\n", 8);
    const auto word = [&table](std::uint32_t w) {
        table.append(reinterpret_cast<const char*>(&w), sizeof w);
    };
    word(static_cast<std::uint32_t>(entries.size()));
    std::uint32_t offset =
        static_cast<std::uint32_t>(8 + 4 + entries.size() * (48 + 4 * sizeof(std::uint32_t)));
    for (const Entry& e : entries) {
        char name[48] = {};
        std::memcpy(name, e.name.data(), e.name.size());
        table.append(name, sizeof name);
        word(static_cast<std::uint32_t>(e.pixels.width()));
        word(static_cast<std::uint32_t>(e.pixels.height()));
        word(offset);
        const auto length = static_cast<std::uint32_t>(e.data.size() * sizeof(std::uint32_t));
        word(length);
        offset += length;
    }
    for (const Entry& e : entries)
        table.append(reinterpret_cast<const char*>(e.data.data()),
                     static_cast<qsizetype>(e.data.size() * sizeof(std::uint32_t)));

    QSaveFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(table) != table.size() || !file.commit()) {
        std::fprintf(stderr, "picture_renders: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
