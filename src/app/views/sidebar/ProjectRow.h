#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "app/state/ProjectItem.h"
#include "app/views/kit/ScaledFont.h"
#include "app/views/sidebar/WorkingBadge.h"

namespace halvora {

class AppState;
class LiveRowTime;
class ProjectIconLoader;

// One project of the sidebar's list: the thumbnail (the project's picture,
// else its initial on its colour), the name and today's time on it. The
// selected and the running row are drawn in orange; the running row also
// gets a thin border, the "WORKING" badge over its top edge and a live time,
// the only part of the list a clock tick repaints. A click selects the
// project. Names come from the server and are drawn as plain text.
class ProjectRow : public QWidget {
 public:
  static constexpr int thumbSize = 36;
  static constexpr int minHeight = 56;
  static constexpr int nameLimit = 30;  // user-perceived characters

  // The picture's fetch starts here, once, when the project has an address.
  ProjectRow(AppState& state, ProjectItem project, ProjectIconLoader& icons, QWidget* parent = nullptr);
  ~ProjectRow() override;

  // The same project's fresh values (a reload); a changed picture address
  // fetches again.
  void setProject(ProjectItem project);
  const ProjectItem& project() const { return project_; }
  // Reads the state again: selection, running, time.
  void refresh();

  // The address of a project's picture: the text as it is when it parses,
  // else the text percent-encoded as in a query; none when neither parses.
  static std::optional<QUrl> iconURL(const std::string& text);
  // The thumbnail's fill: the project's own colour, else one of seven by id.
  static QColor bgColor(const ProjectItem& project);
  static QColor fallbackColor(std::int64_t id);
  // The initial's colour: the project's text colour when both its colours
  // read, else white.
  static QColor letterColor(const ProjectItem& project);
  // The first user-perceived character, upper-cased; empty for no name.
  static QString initial(const QString& name);
  // The name cut to 30 user-perceived characters and "..." when longer.
  static QString displayName(const QString& name);

  bool running() const { return running_; }
  bool highlighted() const { return highlighted_; }
  bool hovered() const { return hover_; }
  const QImage& icon() const { return icon_; }
  LiveRowTime* liveTime() const { return liveTime_; }
  WorkingBadge* badge() const { return badge_; }
  // The static time text; empty while running.
  QString timeText() const;
  QRect nameRect() const;
  QRect timeRect() const;
  QRect thumbRect() const;
  QColor textColor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fetchIcon();
  void placeChildren();
  ScaledFont nameFont() const;
  ScaledFont timeFont() const;
  int timeWidth() const;

  AppState& state_;
  ProjectItem project_;
  ProjectIconLoader& icons_;
  QString name_;
  QImage icon_;
  bool hover_ = false;
  bool pressed_ = false;
  bool running_ = false;
  bool highlighted_ = false;
  LiveRowTime* liveTime_ = nullptr;
  // Lives in the list, over the row above: it sits across the top edge.
  QPointer<WorkingBadge> badge_;
};

}  // namespace halvora
