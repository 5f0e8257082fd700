// The notebook's widget: a tab bar on the side the notebook's style names, beside the page
// area (a window of its own, placed by the core).
#pragma once

#include <QSize>
#include <QTabBar>
#include <QWidget>
#include <vector>

#include "platform/pm/pm.h"

namespace qtdriver {

class TabBar final : public QTabBar {
 public:
  explicit TabBar(QWidget* parent);
  // The size of every tab; 0 in a dimension takes what the text needs.
  void SetTabSize(QSize size);

 protected:
  QSize tabSizeHint(int index) const override;
  QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
  // Tabs at the left or right keep their text upright.
  void paintEvent(QPaintEvent* event) override;

 private:
  bool Vertical() const;
  QSize tabSize_;
};

class NotebookWidget final : public QWidget {
 public:
  explicit NotebookWidget(QWidget* parent);
  TabBar* Tabs() const { return tabs_; }
  // The page id behind each tab, first to last.
  std::vector<ULONG> pageIds;

 private:
  TabBar* tabs_;
};

}  // namespace qtdriver
