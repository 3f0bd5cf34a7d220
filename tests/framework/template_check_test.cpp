// SPDX-License-Identifier: MIT
// Every dialog template of the program is well formed: unique IDs, controls inside the dialog,
// pictures that exist, radio groups that start where a data exchange expects them.
#include <gtest/gtest.h>

#include <QFile>
#include <QSvgRenderer>
#include <set>

#include "framework/constants.h"
#include "resources/all_templates.h"

namespace {

bool IsStatic(ControlKind kind) {
    return kind == ControlKind::TextLeft || kind == ControlKind::TextCenter ||
           kind == ControlKind::TextRight || kind == ControlKind::Picture;
}

TEST(Templates, AllAreFound) {
    // The five pages at least; dialogs add more.
    EXPECT_GE(AllTemplates().size(), 5u);
}

TEST(Templates, DialogIdsAreUnique) {
    std::set<int> ids;
    for (const NamedTemplate& named : AllTemplates()) {
        EXPECT_TRUE(ids.insert(named.get().id).second) << named.function << " " << named.get().id;
    }
}

TEST(Templates, EveryControlIsValid) {
    for (const NamedTemplate& named : AllTemplates()) {
        const DialogTemplate& tmpl = named.get();
        SCOPED_TRACE(named.function);
        EXPECT_GT(tmpl.id, 0);
        ASSERT_NE(tmpl.caption, nullptr);
        EXPECT_GT(tmpl.cx, 0);
        EXPECT_GT(tmpl.cy, 0);
        EXPECT_GT(tmpl.fontPointSize, 0);
        std::set<int> ids;
        for (std::size_t i = 0; i < tmpl.controls.size(); ++i) {
            const ControlTemplate& c = tmpl.controls[i];
            SCOPED_TRACE("control #" + std::to_string(i) + " id " + std::to_string(c.id));
            EXPECT_TRUE(c.id == IDC_STATIC || c.id > 0);
            if (c.id != IDC_STATIC) {
                EXPECT_TRUE(ids.insert(c.id).second) << "duplicate ID";
            }
            ASSERT_NE(c.text, nullptr);
            EXPECT_GT(c.cx, 0);
            EXPECT_GT(c.cy, 0);
            EXPECT_GE(c.x, 0);
            EXPECT_GE(c.y, 0);
            EXPECT_LE(c.x + c.cx, tmpl.cx);
            // A combo box's height is its dropped list, which may hang below the dialog.
            if (c.kind != ControlKind::ComboBox) {
                EXPECT_LE(c.y + c.cy, tmpl.cy);
            }
            if (c.id == IDOK || c.id == IDCANCEL) {
                EXPECT_TRUE(c.kind == ControlKind::PushButton ||
                            c.kind == ControlKind::DefPushButton);
            }
            if (c.styles & style::Notify) {
                EXPECT_TRUE(IsStatic(c.kind));
            }
            if (c.styles & style::Notify) {
                EXPECT_NE(c.id, IDC_STATIC) << "a clickable picture needs an ID to be heard";
            }
            if (c.kind == ControlKind::Picture) {
                const QString path = QString::fromUtf8(c.text);
                EXPECT_TRUE(path.startsWith(QStringLiteral(":/pictures/")));
                EXPECT_TRUE(QFile::exists(path)) << c.text;
                EXPECT_TRUE(QSvgRenderer(path).isValid()) << c.text;
            }
            // A data exchange counts a radio group from its first button, which must start it.
            if (c.kind == ControlKind::RadioButton &&
                (i == 0 || tmpl.controls[i - 1].kind != ControlKind::RadioButton)) {
                EXPECT_TRUE(c.styles & style::GroupStart) << "radio group without a start";
            }
        }
    }
}

} // namespace
