#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

namespace orvanta::test {

// A TrueType face of the test's own, built byte by byte: its missing glyph
// (0) is a box, and it claims three characters: `boxed` drawn with a copy of
// that box, `blank` with a glyph of no outline, `drawn` with a triangle of its
// own. It stands for a face that says it has a letter and prints it as a box
// or as nothing.
class BoxFont
{
public:
    static QByteArray data(const QString &family, char32_t boxed, char32_t blank, char32_t drawn)
    {
        const QByteArray box = simpleGlyph({{100, 0}, {100, 700}, {500, 700}, {500, 0}});
        const QByteArray triangle = simpleGlyph({{50, 0}, {300, 650}, {550, 0}});
        // glyph 0 .notdef (box), 1 the box again, 2 nothing, 3 a triangle
        const QList<QByteArray> glyphs{box, box, QByteArray(), triangle};
        QByteArray glyf;
        QByteArray loca;
        for (const QByteArray &glyph : glyphs) {
            loca += be16(quint16(glyf.size() / 2));
            glyf += glyph;
            if (glyf.size() % 2)
                glyf += '\0';
        }
        loca += be16(quint16(glyf.size() / 2));

        QByteArray head;
        head += be32(0x00010000) + be32(0x00010000) + be32(0) + be32(0x5F0F3CF5);
        head += be16(0x000B) + be16(1000);                 // flags, units per em
        head += QByteArray(16, '\0');                      // created, modified
        head += be16(0) + be16(0) + be16(600) + be16(700); // bounds
        head += be16(0) + be16(8) + be16(2) + be16(0)
            + be16(0); // style, smallest size, direction, short loca, format

        QByteArray hhea;
        hhea += be32(0x00010000) + be16(800) + be16(quint16(-200)) + be16(0); // ascender, descender, gap
        hhea += be16(600) + be16(0) + be16(0) + be16(600); // advance max, lsb min, rsb min, x extent
        hhea += be16(1) + be16(0) + be16(0) + QByteArray(8, '\0') + be16(0); // caret, reserved, format
        hhea += be16(quint16(glyphs.size()));

        QByteArray maxp = be32(0x00010000) + be16(quint16(glyphs.size()));
        maxp += be16(4) + be16(1) + be16(0) + be16(0) + be16(1) + be16(0) + be16(0) + be16(0) + be16(0)
            + be16(0) + be16(0) + be16(0) + be16(0);

        QByteArray hmtx;
        for (int i = 0; i < glyphs.size(); ++i)
            hmtx += be16(600) + be16(50);

        // A format 12 map in the Windows full-repertoire table.
        struct Group
        {
            char32_t c;
            quint32 glyph;
        };
        QList<Group> groups{{boxed, 1}, {blank, 2}, {drawn, 3}};
        std::sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) { return a.c < b.c; });
        QByteArray map = be16(12) + be16(0) + be32(quint32(16 + 12 * groups.size())) + be32(0)
            + be32(quint32(groups.size()));
        for (const Group &group : groups)
            map += be32(group.c) + be32(group.c) + be32(group.glyph);
        const QByteArray cmap = be16(0) + be16(1) + be16(3) + be16(10) + be32(12) + map;

        // The family, its style, the full and the PostScript name, in UTF-16.
        const QString style = QStringLiteral("Regular");
        const QStringList names{family, style, family + QLatin1Char(' ') + style,
            QString(family).remove(QLatin1Char(' ')) + QStringLiteral("-Regular")};
        const quint16 ids[] = {1, 2, 4, 6};
        QByteArray strings;
        QByteArray records;
        for (int i = 0; i < names.size(); ++i) {
            QByteArray utf16;
            for (const QChar c : names.at(i))
                utf16 += be16(c.unicode());
            records += be16(3) + be16(1) + be16(0x0409) + be16(ids[i]) + be16(quint16(utf16.size()))
                + be16(quint16(strings.size()));
            strings += utf16;
        }
        const QByteArray name
            = be16(0) + be16(quint16(names.size())) + be16(quint16(6 + records.size())) + records + strings;
        const QByteArray post = be32(0x00030000) + QByteArray(28, '\0');

        QByteArray os2 = be16(1) + be16(600) + be16(400) + be16(5)
            + be16(0);                         // version, width, weight, width class, type
        os2 += QByteArray(20, '\0');           // sub- and superscripts, strikeout
        os2 += be16(0) + QByteArray(10, '\0'); // family class, panose
        os2 += QByteArray(16, '\0') + QByteArray("TEST") + be16(0x40); // ranges, vendor, selection
        os2 += be16(0x20) + be16(0xFFFF);                              // first and last character (BMP only)
        os2 += be16(800) + be16(quint16(-200)) + be16(0) + be16(800) + be16(200) + QByteArray(8, '\0');

        const QList<QPair<QByteArray, QByteArray>> tables{{"OS/2", os2}, {"cmap", cmap}, {"glyf", glyf},
            {"head", head}, {"hhea", hhea}, {"hmtx", hmtx}, {"loca", loca}, {"maxp", maxp}, {"name", name},
            {"post", post}};
        QByteArray font = be32(0x00010000) + be16(quint16(tables.size())) + be16(128) + be16(3) + be16(32);
        qint64 offset = 12 + 16 * tables.size();
        QByteArray body;
        for (const auto &[tag, table] : tables) {
            font += tag + be32(checksum(table)) + be32(quint32(offset + body.size()))
                + be32(quint32(table.size()));
            body += table;
            while (body.size() % 4)
                body += '\0';
        }
        return font + body;
    }

private:
    static QByteArray be16(quint16 v)
    {
        char b[2];
        qToBigEndian(v, b);
        return QByteArray(b, 2);
    }
    static QByteArray be32(quint32 v)
    {
        char b[4];
        qToBigEndian(v, b);
        return QByteArray(b, 4);
    }
    static quint32 checksum(QByteArray table)
    {
        while (table.size() % 4)
            table += '\0';
        quint32 sum = 0;
        for (int i = 0; i < table.size(); i += 4)
            sum += qFromBigEndian<quint32>(table.constData() + i);
        return sum;
    }
    // One closed contour of points on the curve.
    static QByteArray simpleGlyph(const QList<QPair<int, int>> &points)
    {
        int xMin = 10000, yMin = 10000, xMax = -10000, yMax = -10000;
        for (const auto &[x, y] : points) {
            xMin = std::min(xMin, x);
            yMin = std::min(yMin, y);
            xMax = std::max(xMax, x);
            yMax = std::max(yMax, y);
        }
        QByteArray glyph
            = be16(1) + be16(quint16(xMin)) + be16(quint16(yMin)) + be16(quint16(xMax)) + be16(quint16(yMax));
        glyph += be16(quint16(points.size() - 1)) + be16(0); // end of the contour, no instructions
        glyph += QByteArray(points.size(), '\x01');          // every point on the curve, long coordinates
        int last = 0;
        for (const auto &point : points) {
            glyph += be16(quint16(point.first - last));
            last = point.first;
        }
        last = 0;
        for (const auto &point : points) {
            glyph += be16(quint16(point.second - last));
            last = point.second;
        }
        return glyph;
    }
};

} // namespace orvanta::test
