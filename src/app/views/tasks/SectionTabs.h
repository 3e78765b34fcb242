#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class QPropertyAnimation;
class QScrollArea;
class QGraphicsOpacityEffect;

namespace halvora {

class AppState;
class ArrowButton;
class StateBinder;
class TabButton;

// The strip of section filter tabs: "All" and one tab per board section,
// each with its task count. Tabs wider than the strip scroll sideways; the
// edges beyond which more tabs lie fade out and carry a paging arrow, and
// the strip brings the active tab to its centre whenever the filter
// changes. The rules are pure functions so they can be checked without a
// screen.
class SectionTabs : public QWidget {
 public:
  struct Item {
    int id = 0;  // 0 is "All", then the sections in order
    std::optional<std::int64_t> sectionId;
    QString name;
    std::optional<QString> hex;
    std::int64_t count = 0;
    friend bool operator==(const Item&, const Item&) = default;
  };
  struct Arrows {
    bool left = false;
    bool right = false;
    friend bool operator==(const Arrows&, const Arrows&) = default;
  };
  // One stop of the edge fade: fully shown or fully clear at a fraction of
  // the strip's width.
  struct FadeStop {
    bool opaque = true;
    double location = 0;
    friend bool operator==(const FadeStop&, const FadeStop&) = default;
  };

  static constexpr int tabSpacing = 20;
  static constexpr double fadeWidth = 44;
  static constexpr int pageMillis = 250;
  static constexpr int centreMillis = 200;

  static std::vector<Item> items(const AppState& state);
  static Arrows arrows(double contentWidth, double viewWidth, double contentX);
  static std::array<FadeStop, 4> fadeStops(double viewWidth, Arrows arrows);
  // The id of the tab an arrow pages to. `contentX` is the row's left edge
  // in the strip (minus the scroll offset); `edges` the measured left edge
  // of each tab in the row, by id.
  static int pageTarget(double contentX, double viewWidth, int direction, int count,
                        const std::map<int, double>& edges);

  explicit SectionTabs(AppState& state, QWidget* parent = nullptr);

  void refresh();
  // The arrows' action: one page towards `direction` (-1 left, +1 right).
  void page(int direction);

  const std::vector<TabButton*>& tabs() const { return tabs_; }
  ArrowButton* leftArrow() const { return left_; }
  ArrowButton* rightArrow() const { return right_; }
  QScrollArea* scrollArea() const { return scroll_; }
  QPropertyAnimation* scrollAnimation() const { return animation_; }
  double contentX() const;
  double contentWidth() const;
  double viewWidth() const;
  Arrows shownArrows() const { return shown_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuildTabs(const std::vector<Item>& items);
  void updateEdges();
  void scrollTo(double value, int millis);
  void centre(int id);

  AppState& state_;
  StateBinder* binder_;
  QScrollArea* scroll_;
  QWidget* content_;
  QGraphicsOpacityEffect* fade_;
  ArrowButton* left_;
  ArrowButton* right_;
  QPropertyAnimation* animation_;
  std::vector<TabButton*> tabs_;
  std::vector<Item> items_;
  std::optional<std::int64_t> lastFilter_;
  Arrows shown_;
};

}  // namespace halvora
