/*
 * Builds the menu trees for an application name and compares them with literal expectations: a
 * six-menu bar, the Linux bar with its separate primary menu, and the choice between bar and
 * primary menu by desktop name. Menus pass through describe, which flattens items to text, so one
 * comparison covers titles, accelerators, separators and order. Roles are not part of that text
 * and are checked apart, by index or by looping over the items.
 */
#include <gtest/gtest.h>

#include "desktop/menu_model.h"

namespace zv::desktop {
namespace {

using platform::MenuRole;

// "title|accelerator" per item, "-" for a separator.
std::vector<std::string> describe(const platform::Menu& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu.items) {
    // The "|" is written even when the accelerator is empty, so "Services|" stands for an item
    // without a shortcut and can't be mistaken for the "-" of a separator.
    out.push_back(item.separator ? "-" : item.title + "|" + item.accelerator);
  }
  return out;
}

TEST(MenuModel, StandardTreeInOrder) {
  const auto bar = build_menu_bar("The Zarvio");
  // Has to be an ASSERT: the indexing further down would run past the end of a shorter vector.
  ASSERT_EQ(bar.menus.size(), 6u);
  std::vector<std::string> tops;
  for (const auto& menu : bar.menus) {
    tops.push_back(menu.id + ":" + menu.title);
  }
  EXPECT_EQ(tops, (std::vector<std::string>{"app:The Zarvio", "file:File", "edit:Edit", "view:View",
                                            "window:Window", "help:Help"}));
  using V = std::vector<std::string>;
  EXPECT_EQ(describe(bar.menus[0]),
            (V{"About The Zarvio|", "-", "Services|", "-", "Hide The Zarvio|<Primary>h",
               "Hide Others|<Primary><Alt>h", "-", "Quit The Zarvio|<Primary>q"}));
  EXPECT_EQ(describe(bar.menus[1]), (V{"Close Window|<Primary>w"}));
  EXPECT_EQ(describe(bar.menus[2]),
            (V{"Undo|<Primary>z", "Redo|<Primary><Shift>z", "-", "Cut|<Primary>x",
               "Copy|<Primary>c", "Paste|<Primary>v", "Select All|<Primary>a"}));
  EXPECT_EQ(describe(bar.menus[3]), (V{"Toggle Full Screen|<Control><Primary>f"}));
  EXPECT_EQ(describe(bar.menus[4]),
            (V{"Minimize|<Primary>m", "Zoom|", "-", "Close Window|<Primary>w"}));
  EXPECT_TRUE(bar.menus[5].items.empty());
  EXPECT_EQ(bar.menus[0].items[0].role, MenuRole::About);
  // Separators count as items, so Quit, the fifth titled entry, sits at index 7 behind three of
  // them.
  EXPECT_EQ(bar.menus[0].items[7].role, MenuRole::Quit);
}

TEST(MenuModel, LinuxLayoutHasNothingMacOnlyAndAboutUnderHelp) {
  const auto bar = build_linux_menu_bar("The Zarvio");
  std::vector<std::string> tops;
  for (const auto& menu : bar.menus) {
    tops.push_back(menu.id + ":" + menu.title);
  }
  EXPECT_EQ(tops, (std::vector<std::string>{"file:File", "edit:Edit", "view:View", "help:Help"}));
  using V = std::vector<std::string>;
  EXPECT_EQ(describe(bar.menus[0]), (V{"Close Window|<Primary>w", "-", "Quit|<Primary>q"}));
  // Ties the Linux Edit menu to the one at index 2 of the six-menu bar, so changing the text of
  // one without the other fails here.
  EXPECT_EQ(describe(bar.menus[1]), describe(build_menu_bar("The Zarvio").menus[2]));
  EXPECT_EQ(describe(bar.menus[2]), (V{"Full Screen|F11"}));
  EXPECT_EQ(describe(bar.menus[3]), (V{"About The Zarvio|"}));
  // primary_menu is a bare list of items; the wrapper with empty id and title is there because
  // describe takes a Menu, of which it reads just the items.
  EXPECT_EQ(describe(platform::Menu{"", "", bar.primary_menu}),
            (V{"Full Screen|F11", "-", "About The Zarvio|"}));
  for (const auto& menu : bar.menus) {
    for (const auto& item : menu.items) {
      EXPECT_NE(item.role, MenuRole::Services);
      EXPECT_NE(item.role, MenuRole::Hide);
      EXPECT_NE(item.role, MenuRole::HideOthers);
    }
  }
  // Compares the number of menus, not their content: four are expected, so the six-menu bar would
  // fail.
  EXPECT_EQ(platform_menu_bar("The Zarvio").menus.size(), bar.menus.size());
}

TEST(MenuModel, MenuBarOnlyWhereTheDesktopsConventionHasOne) {
  using platform::MenuStyle;
  // A desktop can carry several names: {"ubuntu", "gnome"} gives the primary menu although "gnome"
  // comes second. An empty list gives the menu bar.
  const std::vector<std::pair<std::vector<std::string>, MenuStyle>> cases = {
      {{"gnome"}, MenuStyle::PrimaryMenu},
      {{"ubuntu", "gnome"}, MenuStyle::PrimaryMenu},
      {{"budgie", "gnome"}, MenuStyle::PrimaryMenu},
      {{"pantheon"}, MenuStyle::PrimaryMenu},
      {{"kde"}, MenuStyle::MenuBar},
      {{"xfce"}, MenuStyle::MenuBar},
      {{"x-cinnamon"}, MenuStyle::MenuBar},
      {{"mate"}, MenuStyle::MenuBar},
      {{"unity"}, MenuStyle::MenuBar},
      {{}, MenuStyle::MenuBar},
  };
  for (const auto& [desktops, style] : cases) {
    // Calling front() on an empty vector is undefined, hence the check for the row without names.
    EXPECT_EQ(menu_style_for(desktops), style) << (desktops.empty() ? "" : desktops.front());
  }
}

TEST(MenuModel, EmptyApplicationNameLeavesTheTemplatesBare) {
  const auto bar = build_menu_bar("");
  // The space before the name stays: the title is neither trimmed nor given a substitute name.
  EXPECT_EQ(bar.menus[0].items[0].title, "About ");
  EXPECT_EQ(bar.menus[0].items[7].title, "Quit ");
}

} // namespace
} // namespace zv::desktop
