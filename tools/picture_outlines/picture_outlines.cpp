// SPDX-License-Identifier: MIT
// Build step for the pictures: writes a copy of an SVG file with every <text> element replaced by
// a <path> of the glyph outlines the SVG renderer itself would fill for it. At run time the
// pictures then draw without matching and loading fonts, which was most of the program's start-up.
//
// The outlines are taken from the renderer, not computed here: each text element is rendered on
// its own through a paint engine that keeps the paths text is filled with, so the font chosen,
// the layout, anchoring and transforms are exactly the renderer's. A text element that is not a
// plain fill (a stroke, a gradient, nothing drawn) is left as it is.
//
// Every text is set in one font family, the one the dialogs' controls use, so that the pictures'
// labels read as the controls beside them do, whichever font the build machine would resolve for
// the family list a picture names. A text the renderer would set in another face (the family is
// not installed, or lacks one of the text's characters) fails the build.
//
// usage: picture_outlines --font FAMILY IN.svg OUT.svg
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

namespace {

// The paint engine that keeps what is filled, in device coordinates: drawn with a document that
// holds nothing but one text element, that is the text's glyphs.
class TextOutlineEngine : public QPaintEngine {
public:
    TextOutlineEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {
        m_other = true; // a colour glyph
    }

    // The painter hands text on as the paths of its glyphs, filled with the text's brush.
    void drawPath(const QPainterPath& path) override {
        const QBrush brush = state->brush();
        const QPen pen = state->pen();
        const bool stroked = pen.style() != Qt::NoPen && pen.brush().style() != Qt::NoBrush;
        if (brush.style() != Qt::SolidPattern || stroked) {
            m_other = true;
            return;
        }
        QColor colour = brush.color();
        colour.setAlphaF(colour.alphaF() * state->opacity());
        if (m_fill && *m_fill != colour)
            m_other = true;
        m_fill = colour;
        m_path.addPath(state->transform().map(path));
        m_path.setFillRule(path.fillRule());
    }

    // Text drawn other than as one plain fill makes the element unsuitable.
    bool m_other = false;
    std::optional<QColor> m_fill;
    QPainterPath m_path;
};

class TextOutlineDevice : public QPaintDevice {
public:
    explicit TextOutlineDevice(QSize size) : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    TextOutlineEngine& engine() { return m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        }
        return 0;
    }

private:
    QSize m_size;
    mutable TextOutlineEngine m_engine;
};

struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
    QString id;                // the element's own id, if any
    QStringList ancestorTags;  // the start tags of the elements it lies in, the root first
    QStringList ancestorNames; // their names, for the end tags
    QString characters;        // what it says
};

struct Document {
    std::vector<Span> texts;
    QString definitions; // every <defs> and <style> element: what a text may refer to
};

// Where each <text> element starts and ends in the source, in characters, and what it lies in.
std::optional<Document> Parse(const QString& source) {
    Document document;
    QXmlStreamReader reader(source);
    QStringList openTags;
    QStringList openNames;
    int textDepth = 0;       // inside a text element: its nesting depth
    int definitionDepth = 0; // likewise for defs and style
    qsizetype definitionBegin = 0;
    Span current;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // The offset is just past the start tag, which holds no other '<'.
            const QString name = reader.qualifiedName().toString();
            const qsizetype begin = source.lastIndexOf(u'<' + name, reader.characterOffset() - 1);
            if (begin < 0)
                return std::nullopt;
            if (textDepth > 0) {
                ++textDepth;
            } else if (name == u"text") {
                textDepth = 1;
                current = Span{
                    begin,    0,         reader.attributes().value(QStringLiteral("id")).toString(),
                    openTags, openNames, {}};
            }
            if (definitionDepth > 0) {
                ++definitionDepth;
            } else if (name == u"defs" || name == u"style") {
                definitionDepth = 1;
                definitionBegin = begin;
            }
            openTags.push_back(source.mid(begin, reader.characterOffset() - begin));
            openNames.push_back(name);
        } else if (reader.isCharacters() && textDepth > 0) {
            current.characters += reader.text();
        } else if (reader.isEndElement()) {
            openTags.pop_back();
            openNames.pop_back();
            if (definitionDepth > 0 && --definitionDepth == 0)
                document.definitions +=
                    source.mid(definitionBegin, reader.characterOffset() - definitionBegin);
            if (textDepth > 0 && --textDepth == 0) {
                current.end = reader.characterOffset();
                // An empty element (<text/>) ends in its start tag; either way the span must be
                // one whole element of the source.
                const QStringView span =
                    QStringView(source).mid(current.begin, current.end - current.begin);
                if (!(span.endsWith(u"</text>") || span.endsWith(u"/>")))
                    return std::nullopt;
                document.texts.push_back(current);
            }
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return document;
}

QString Number(qreal value) {
    QString text = QString::number(value, 'f', 3);
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
        text.chop(1);
    return text == u"-0" ? QStringLiteral("0") : text;
}

// Path data as short as it reads back the same: relative moves in hundredths of a user unit
// (a hundredth of a pixel or two on screen), each command letter once per run. Every point is
// taken relative to the rounded one before it, so the rounding does not add up along a path.
class PathWriter {
public:
    QString data;

    void Command(char16_t letter, std::initializer_list<QPointF> points) {
        if (letter != m_last) {
            data += letter;
            m_separate = false;
        }
        m_last = letter == u'm' ? u'l' : letter; // pairs after a move are lines
        // A curve's control points are relative to the start of the segment, as its end is.
        for (const QPointF& point : points) {
            Number(std::llround(point.x() * 100) - m_x);
            Number(std::llround(point.y() * 100) - m_y);
        }
        const QPointF end = *(points.end() - 1);
        m_x = std::llround(end.x() * 100);
        m_y = std::llround(end.y() * 100);
    }
    void Close(QPointF start) {
        data += u'z';
        m_last = u'z';
        m_separate = false;
        m_x = std::llround(start.x() * 100);
        m_y = std::llround(start.y() * 100);
    }

private:
    void Number(long long hundredths) {
        const long long magnitude = hundredths < 0 ? -hundredths : hundredths;
        QString text = QString::number(magnitude / 100);
        if (const long long fraction = magnitude % 100) {
            text += fraction % 10 ? QStringLiteral(".%1").arg(fraction, 2, 10, QLatin1Char('0'))
                                  : QStringLiteral(".%1").arg(fraction / 10);
            if (text.startsWith(u"0."))
                text.remove(0, 1);
        }
        if (hundredths < 0)
            text.prepend(u'-');
        else if (m_separate)
            data += u' ';
        data += text;
        m_separate = true;
    }
    char16_t m_last = 0;
    bool m_separate = false;
    long long m_x = 0;
    long long m_y = 0;
};

QString PathData(const QPainterPath& path) {
    PathWriter writer;
    QPointF start;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            if (i > 0)
                writer.Close(start);
            start = e;
            writer.Command(u'm', {e});
        } else if (e.isLineTo()) {
            writer.Command(u'l', {e});
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            writer.Command(u'c', {e, path.elementAt(i + 1), path.elementAt(i + 2)});
            i += 2;
        }
    }
    if (path.elementCount() > 0)
        writer.Close(start);
    return writer.data;
}

constexpr char16_t kProbeId[] = u"picture-outlines-probe";

// The <path> that draws what the renderer fills for the text element, or nothing when that
// element is not a plain fill of glyphs.
// The element with its own font-family (if any) replaced by the given family.
QString WithFamily(QString element, const QString& family) {
    static const QRegularExpression named(
        QStringLiteral(R"re(^<text\b[^>]*?(\sfont-family\s*=\s*("[^"]*"|'[^']*')))re"));
    const QString attribute = QStringLiteral(" font-family=\"%1\"").arg(family.toHtmlEscaped());
    const QRegularExpressionMatch match = named.match(element);
    if (match.hasMatch())
        return element.replace(match.capturedStart(1), match.capturedLength(1), attribute);
    return element.insert(5, attribute);
}

std::optional<QString> Outline(const QString& source, const Document& document, const Span& text,
                               const QString& family) {
    // A document that draws only this text: the elements it lies in (for their transforms and
    // the properties it inherits), what it may refer to, and the text with an id by which to ask
    // the renderer for its parents' transform.
    if (text.ancestorTags.isEmpty())
        return std::nullopt;
    QString single = text.ancestorTags.front() + document.definitions;
    for (qsizetype i = 1; i < text.ancestorTags.size(); ++i)
        single += text.ancestorTags[i];
    QString element = WithFamily(source.mid(text.begin, text.end - text.begin), family);
    if (text.id.isEmpty())
        element.insert(5, QStringLiteral(" id=\"%1\"").arg(kProbeId));
    single += element;
    for (qsizetype i = text.ancestorNames.size() - 1; i >= 0; --i)
        single += QStringLiteral("</%1>").arg(text.ancestorNames[i]);

    QSvgRenderer renderer(single.toUtf8());
    if (!renderer.isValid())
        return std::nullopt;
    const QRectF box = renderer.viewBoxF();
    TextOutlineDevice device(box.size().toSize().expandedTo(QSize(1, 1)));
    {
        QPainter painter(&device);
        renderer.render(&painter, box); // user space onto the device one to one
    }
    TextOutlineEngine& engine = device.engine();
    if (engine.m_other || !engine.m_fill || engine.m_path.isEmpty())
        return std::nullopt;

    const QString id = text.id.isEmpty() ? QString::fromUtf16(kProbeId) : text.id;
    bool invertible = false;
    const QTransform toParent = renderer.transformForElement(id).inverted(&invertible);
    if (!invertible)
        return std::nullopt;
    const QPainterPath local = toParent.map(engine.m_path);

    const QColor fill = *engine.m_fill;
    element = QStringLiteral("<path");
    if (!text.id.isEmpty())
        element += QStringLiteral(" id=\"%1\"").arg(text.id);
    element += QStringLiteral(" fill=\"%1\"").arg(fill.name(QColor::HexRgb));
    if (fill.alpha() != 255)
        element += QStringLiteral(" fill-opacity=\"%1\"").arg(Number(fill.alphaF()));
    element += QStringLiteral(" fill-rule=\"%1\"")
                   .arg(local.fillRule() == Qt::WindingFill ? u"nonzero" : u"evenodd");
    element += QStringLiteral(" stroke=\"none\" d=\"%1\"/>").arg(PathData(local));
    return element;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::strcmp(argv[1], "--font") != 0) {
        std::fprintf(stderr, "usage: picture_outlines --font FAMILY IN.svg OUT.svg\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    const QString family = QString::fromLocal8Bit(argv[2]);
    const char* const inName = argv[3];
    const char* const outName = argv[4];
    // The family itself, not the face the font matching would put in its place.
    const QString resolved = QFontInfo(QFont(family)).family();
    if (resolved != family) {
        std::fprintf(stderr,
                     "picture_outlines: the font %s is not installed (it resolves to %s); the "
                     "pictures' texts are outlined from it\n",
                     qPrintable(family), qPrintable(resolved));
        return 1;
    }
    const QRawFont face = QRawFont::fromFont(QFont(family));
    QFile in(QString::fromLocal8Bit(inName));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "picture_outlines: cannot read %s\n", inName);
        return 1;
    }
    const QString source = QString::fromUtf8(in.readAll());
    const std::optional<Document> document = Parse(source);
    if (!document) {
        std::fprintf(stderr, "picture_outlines: %s is not well-formed XML\n", inName);
        return 1;
    }

    QString out;
    qsizetype from = 0;
    for (std::size_t i = 0; i < document->texts.size(); ++i) {
        const Span& span = document->texts[i];
        out += QStringView(source).mid(from, span.begin - from);
        for (const uint c : span.characters.toUcs4()) {
            if (!QChar::isSpace(c) && !face.supportsCharacter(c)) {
                std::fprintf(stderr,
                             "picture_outlines: %s: text element %zu: %s has no U+%04X, it would "
                             "be drawn from another font\n",
                             inName, i + 1, qPrintable(family), c);
                return 1;
            }
        }
        const std::optional<QString> path = Outline(source, *document, span, family);
        if (path) {
            out += *path;
        } else {
            // Kept as text: it still draws, only with the fonts looked up at run time.
            out += QStringView(source).mid(span.begin, span.end - span.begin);
            std::fprintf(stderr, "picture_outlines: %s: text element %zu kept as text\n", inName,
                         i + 1);
        }
        from = span.end;
    }
    out += QStringView(source).mid(from);

    QSaveFile file(QString::fromLocal8Bit(outName));
    if (!file.open(QIODevice::WriteOnly) || file.write(out.toUtf8()) < 0 || !file.commit()) {
        std::fprintf(stderr, "picture_outlines: cannot write %s\n", outName);
        return 1;
    }
    return 0;
}
