#include "app/views/tasks/RightTaskPanel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "app/state/AppState.h"
#include "app/views/StateBinder.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/DebouncedTextField.h"
#include "app/views/kit/ElidingLabel.h"
#include "app/views/kit/EmptyStateView.h"
#include "app/views/kit/LucideIcon.h"
#include "app/views/kit/Theme.h"
#include "app/views/kit/UiButton.h"
#include "app/views/kit/UiFieldChrome.h"
#include "app/views/screens/TrackingDisabledView.h"
#include "app/views/tasks/AddTaskButton.h"
#include "app/views/tasks/ArchivedLink.h"
#include "app/views/tasks/ArchivedTitle.h"
#include "app/views/tasks/AutoMovePromptView.h"
#include "app/views/tasks/OneLine.h"
#include "app/views/tasks/SectionTabs.h"
#include "app/views/tasks/TaskMenuLayer.h"
#include "app/views/tasks/TaskRow.h"
#include "app/views/tasks/TaskSkeleton.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/Spawn.h"
#include "platform/dispatch/Task.h"

namespace halvora {

namespace {

constexpr auto searchDelay = Millis(150);

// Spaces and tabs only: a line break is text the user meant.
QString trimBlanks(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
  while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
  return text.mid(start, end - start);
}

QWidget* line(const QColor& color, QWidget* parent) {
  auto* rule = new QWidget(parent);
  rule->setFixedHeight(1);
  rule->setAutoFillBackground(true);
  QPalette palette = rule->palette();
  palette.setColor(QPalette::Window, color);
  rule->setPalette(palette);
  return rule;
}

QLabel* placeholder(const QString& text, QLineEdit* field) {
  auto* label = new QLabel(text, field);
  label->setTextFormat(Qt::PlainText);
  label->setFont(AppFont::inter(14, AppFont::W::regular));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Theme::gray400);
  label->setPalette(palette);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

void styleField(QLineEdit* field) {
  field->setFont(AppFont::inter(14, AppFont::W::regular));
  QPalette palette = field->palette();
  palette.setColor(QPalette::Text, Theme::gray900);
  field->setPalette(palette);
}

// The awaited parts of the panel's actions; they touch the panel again only
// if it still exists when the call returns.
Task<void> addFromSearchTask(std::shared_ptr<AppState> state, QPointer<RightTaskPanel> panel, std::string title,
                             std::function<void()> closeSearch) {
  const bool added = co_await state->createTask(title);
  if (added && panel) closeSearch();
}

Task<void> submitAddTask(std::shared_ptr<AppState> state, QPointer<RightTaskPanel> panel,
                         std::function<void()> closeForm) {
  const bool added = co_await state->createTask(std::nullopt);
  if (added && panel) closeForm();
}

}  // namespace

QString RightTaskPanel::shortName(const QString& name) {
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
  int count = 0;
  while (graphemes.toNextBoundary() >= 0) {
    ++count;
    if (count == nameLimit) {
      const qsizetype cut = graphemes.position();
      if (cut >= name.size()) return name;
      return name.left(cut) + QStringLiteral("…");
    }
  }
  return name;
}

bool RightTaskPanel::canAddFromSearch(const AppState& state, const QString& text) {
  const QString query = trimBlanks(text);
  if (query.isEmpty() || state.showArchivedTasks()) return false;
  return std::ranges::none_of(state.tasks(), [&query](const TaskItem& task) {
    return QString::fromStdString(task.title).contains(query, Qt::CaseInsensitive);
  });
}

RightTaskPanel::EmptyState RightTaskPanel::emptyState(const AppState& state, bool showSearch) {
  const QString query = showSearch ? trimBlanks(QString::fromStdString(state.taskSearch())) : QString();
  if (!query.isEmpty()) {
    return {QStringLiteral("No tasks match"), query, QStringLiteral("Check the spelling, or try fewer words."),
            EmptyState::Hints::search};
  }
  if (state.showArchivedTasks()) {
    return {QStringLiteral("No archived tasks"), std::nullopt,
            QStringLiteral("Tasks you archive stay here until someone restores them."), EmptyState::Hints::none};
  }
  if (const std::optional<std::int64_t> filter = state.sectionFilter()) {
    for (const TaskSection& section : state.sections()) {
      if (section.id != *filter) continue;
      return {QStringLiteral("Nothing in ") + oneLine(QString::fromStdString(section.name)), std::nullopt,
              QStringLiteral("Tasks moved to this section on the board show up here."), EmptyState::Hints::showAll};
    }
  }
  return {QStringLiteral("No tasks yet"), std::nullopt, QStringLiteral("Add one to start tracking time on this project."),
          EmptyState::Hints::addTask};
}

RightTaskPanel::RightTaskPanel(AppState& state, QWidget* parent)
    : QWidget(parent),
      state_(state),
      binder_(new StateBinder(state, this)),
      lastProject_(state.selectedProjectId()),
      lastArchived_(state.showArchivedTasks()),
      lastSearch_(state.taskSearch()),
      disabled_(new TrackingDisabledView(false, this)),
      pickProject_(new EmptyStateView(QStringLiteral("Pick a project"), std::nullopt,
                                      QStringLiteral("Choose a project on the left to see its tasks."), {}, this)),
      projectArea_(new QWidget(this)),
      menuLayer_(new TaskMenuLayer(state, [this] { setMenu(std::nullopt); }, this)) {
  setObjectName(QStringLiteral("taskPane"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 16, 16, 16);
  root->setSpacing(0);
  root->addWidget(disabled_);
  root->addWidget(pickProject_);
  root->addWidget(projectArea_, 1);
  root->addStretch(0);

  auto* area = new QVBoxLayout(projectArea_);
  area->setContentsMargins(0, 0, 0, 0);
  area->setSpacing(0);
  area->addWidget(buildHeader());
  area->addWidget(buildControls());
  area->addWidget(buildList(), 1);

  connect(binder_, &StateBinder::refreshed, this, &RightTaskPanel::refresh);
  refresh();
}

RightTaskPanel::~RightTaskPanel() {
  if (escInstalled_) qApp->removeEventFilter(this);
}

QWidget* RightTaskPanel::buildHeader() {
  auto* header = new QWidget(projectArea_);
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 12);
  row->setSpacing(8);
  name_ = new ElidingLabel(header);
  name_->setFont(AppFont::inter(32, AppFont::W::bold));
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // 4 more than the row's spacing: the name keeps at least 12 from the buttons.
  name_->setContentsMargins(0, 0, 4, 0);
  QPalette palette = name_->palette();
  palette.setColor(QPalette::WindowText, Theme::gray950);
  name_->setPalette(palette);
  row->addWidget(name_, 1);

  const UiButtonStyle square{.weight = UiButtonStyle::Weight::neutral, .height = 40, .width = 40};
  searchButton_ = new UiButton(LucideIcon::search(), 18, square, header);
  searchButton_->setToolTip(QStringLiteral("Search tasks"));
  closeSearchButton_ = new UiButton(LucideIcon::x(), 18, UiButtonStyle{square.weight, 40, 40, true}, header);
  closeSearchButton_->setToolTip(QStringLiteral("Close search"));
  addButton_ = new AddTaskButton(header);
  for (QAbstractButton* button : {static_cast<QAbstractButton*>(searchButton_),
                                  static_cast<QAbstractButton*>(closeSearchButton_)}) {
    connect(button, &QAbstractButton::clicked, this, &RightTaskPanel::toggleSearch);
    row->addWidget(button);
  }
  connect(addButton_, &QAbstractButton::clicked, this, &RightTaskPanel::toggleAdd);
  row->addWidget(addButton_);
  column->addLayout(row);
  column->addWidget(line(Theme::neutral200, header));
  return header;
}

QWidget* RightTaskPanel::buildControls() {
  auto* controls = new QWidget(projectArea_);
  auto* column = new QVBoxLayout(controls);
  column->setContentsMargins(0, 8, 0, 8);
  column->setSpacing(8);

  searchField_ = new DebouncedTextField(
      {.get = [this] { return QString::fromStdString(state_.taskSearch()); },
       .set = [this](const QString& text) { state_.taskSearch.set(text.toStdString()); }},
      MainExecutor::shared(), searchDelay, [this](const QString& text) {
        if (canAddFromSearch(state_, text)) addFromSearch(text);
      });
  styleField(searchField_);
  searchField_->installEventFilter(this);
  searchPlaceholder_ = placeholder(QStringLiteral("Search tasks"), searchField_);
  searchChrome_ = uiField(searchField_, controls);
  if (auto* chromeRow = qobject_cast<QHBoxLayout*>(searchChrome_->layout())) {
    auto* icon = new LucideIcon(LucideIcon::search(), 16, searchChrome_);
    icon->setColor(Theme::gray400);
    chromeRow->setSpacing(8);
    chromeRow->insertWidget(0, icon);
  }
  column->addWidget(searchChrome_);

  addForm_ = new QWidget(controls);
  auto* form = new QHBoxLayout(addForm_);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(8);
  addField_ = new QLineEdit;
  styleField(addField_);
  addField_->installEventFilter(this);
  addPlaceholder_ = placeholder(QStringLiteral("What are you working on?"), addField_);
  connect(addField_, &QLineEdit::textEdited, this,
          [this](const QString& text) { state_.newTaskTitle.set(text.toStdString()); });
  connect(addField_, &QLineEdit::returnPressed, this, &RightTaskPanel::submitAdd);
  form->addWidget(uiField(addField_, addForm_), 1);
  cancelButton_ = new UiButton(QStringLiteral("Cancel"), {.weight = UiButtonStyle::Weight::ghost, .height = 40}, addForm_);
  connect(cancelButton_, &QAbstractButton::clicked, this, &RightTaskPanel::cancelAdd);
  submitButton_ = new UiButton(QStringLiteral("Add"), {.weight = UiButtonStyle::Weight::primary, .height = 40}, addForm_);
  connect(submitButton_, &QAbstractButton::clicked, this, &RightTaskPanel::submitAdd);
  form->addWidget(cancelButton_);
  form->addWidget(submitButton_);
  column->addWidget(addForm_);

  tabsBar_ = new QWidget(controls);
  QWidget* tabsBar = tabsBar_;
  auto* bar = new QHBoxLayout(tabsBar);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(12);
  // Behind the tabs: the active tab's underline covers it.
  tabsRule_ = line(Theme::gray100, tabsBar);
  tabsBar->installEventFilter(this);
  tabs_ = new SectionTabs(state_, tabsBar);
  archivedTitle_ = new ArchivedTitle(tabsBar);
  archivedLink_ = new ArchivedLink(tabsBar);
  connect(archivedLink_, &QAbstractButton::clicked, this,
          [this] { state_.setArchivedView(!state_.showArchivedTasks()); });
  bar->addWidget(tabs_, 1, Qt::AlignBottom);
  bar->addWidget(archivedTitle_, 0, Qt::AlignBottom);
  bar->addStretch(0);
  bar->addWidget(archivedLink_, 0, Qt::AlignBottom);
  column->addWidget(tabsBar);

  autoMove_ = new AutoMovePromptView(state_, controls);
  column->addWidget(autoMove_);
  return controls;
}

QWidget* RightTaskPanel::buildList() {
  listArea_ = new QWidget(projectArea_);
  listLayout_ = new QVBoxLayout(listArea_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(0);
  skeleton_ = new TaskSkeleton(TaskSkeleton::listWidths, listArea_);
  listLayout_->addWidget(skeleton_);
  scroll_ = new QScrollArea(listArea_);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  // No layout: the panel places the few rows it builds itself, and the
  // host's minimum height is the whole list's.
  rowsHost_ = new QWidget;
  scroll_->setWidget(rowsHost_);
  rowsHost_->installEventFilter(this);
  scroll_->viewport()->installEventFilter(this);
  scroll_->viewport()->setAutoFillBackground(false);
  rowsHost_->setAutoFillBackground(false);
  listLayout_->addWidget(scroll_, 1);
  // A menu never floats away from its row: scrolling the list closes it.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    setMenu(std::nullopt);
    placeRows(false);
  });
  listLayout_->addStretch(0);
  return listArea_;
}

void RightTaskPanel::refresh() {
  // Reactions to values unlike the last ones seen: the state announces
  // every write, the same value again included.
  const std::optional<std::int64_t> project = state_.selectedProjectId();
  if (project != lastProject_) {
    lastProject_ = project;
    if (showSearch_) state_.taskSearch.set("");
    showAdd_ = false;
    showSearch_ = false;
    setMenu(std::nullopt);
  }
  const bool archived = state_.showArchivedTasks();
  if (archived != lastArchived_) {
    lastArchived_ = archived;
    if (archived) showAdd_ = false;
    setMenu(std::nullopt);
  }
  const bool enabled = state_.trackingEnabled();
  const bool hasProject = state_.selectedProject().has_value();
  disabled_->setVisible(!enabled);
  pickProject_->setVisible(enabled && !hasProject);
  projectArea_->setVisible(enabled && hasProject);
  if (enabled && hasProject) {
    refreshHeader();
    refreshControls();
    refreshList();
  }
  menuLayer_->refresh();
}

void RightTaskPanel::refreshHeader() {
  const std::optional<ProjectItem> project = state_.selectedProject();
  name_->setText(shortName(oneLine(QString::fromStdString(project ? project->name : std::string()))));
  searchButton_->setVisible(!showSearch_);
  closeSearchButton_->setVisible(showSearch_);
  addButton_->setOpen(showAdd_);
  addButton_->setToolTip(showAdd_ ? QStringLiteral("Close") : QStringLiteral("Add a task to this project"));
}

void RightTaskPanel::refreshControls() {
  searchChrome_->setVisible(showSearch_);
  const std::string& search = state_.taskSearch();
  if (search != lastSearch_) {
    // Only an outside change replaces what the user is typing.
    lastSearch_ = search;
    searchField_->valueChanged(QString::fromStdString(search));
  }
  searchPlaceholder_->setVisible(search.empty());

  const bool archived = state_.showArchivedTasks();
  addForm_->setVisible(showAdd_ && !archived);
  const QString title = QString::fromStdString(state_.newTaskTitle());
  if (addField_->text() != title) addField_->setText(title);
  addPlaceholder_->setVisible(title.isEmpty());
  const bool creating = state_.isCreatingTask();
  submitButton_->setText(creating ? QStringLiteral("Adding…") : QStringLiteral("Add"));
  submitButton_->setEnabled(!creating && !trimBlanks(title).isEmpty());
  submitButton_->updateGeometry();

  tabs_->setVisible(!archived);
  archivedTitle_->setVisible(archived);
  archivedLink_->setVisible(state_.canManageTasks());
  archivedLink_->setArchived(archived);

  const std::optional<AutoMovePrompt>& prompt = state_.autoMovePrompt();
  if (prompt) autoMove_->setPrompt(*prompt);
  autoMove_->setVisible(prompt.has_value());
}

void RightTaskPanel::refreshList() {
  const bool archived = state_.showArchivedTasks();
  const bool loading = archived ? state_.isLoadingArchivedTasks() : state_.isLoadingTasks();
  const bool sourceEmpty = archived ? state_.archivedTasks().empty() : state_.tasks().empty();
  std::shared_ptr<const std::vector<TaskItem>> visible = state_.visibleTasks();
  const bool firstLoad = loading && sourceEmpty;
  skeleton_->setVisible(firstLoad);
  scroll_->setVisible(!firstLoad && !visible->empty());

  tops_.assign(1, 0);
  tops_.reserve(visible->size() + 1);
  // A few heights for the whole list, each measured once.
  std::array<int, 4> heights{};
  for (const TaskItem& task : *visible) {
    const TaskRow::Parts parts = TaskRow::partsFor(state_, task);
    int& height = heights[(parts.pill ? 2 : 0) + (parts.restore ? 1 : 0)];
    if (height == 0) height = TaskRow::heightFor(parts);
    tops_.push_back(tops_.back() + height);
  }
  shown_ = std::move(visible);
  placeRows(true);
  if (!firstLoad && shown_->empty()) {
    refreshEmpty();
  } else if (empty_) {
    empty_->hide();
  }
}

void RightTaskPanel::placeRows(bool rebind) {
  // Setting the host's height resizes it and may move the scroll bar, and
  // both come back here: the call under way places the rows.
  if (placing_) return;
  placing_ = true;
  rowsHost_->setMinimumHeight(tops_.back());
  const int screen = scroll_->viewport()->height();
  const int top = scroll_->verticalScrollBar()->value();
  const int from = top - screen;
  const int to = top + 2 * screen;
  // The rows that overlap [from, to).
  const auto ends = std::next(tops_.begin());
  const auto first = static_cast<std::size_t>(std::upper_bound(ends, tops_.end(), from) - ends);
  const auto last =
      static_cast<std::size_t>(std::lower_bound(tops_.begin(), std::prev(tops_.end()), to) - tops_.begin());

  // A task still in range keeps its row; the other rows wait out of sight.
  std::map<std::int64_t, TaskRow*> kept;
  for (std::size_t i = first; i < last; ++i) {
    const auto found = rows_.find((*shown_)[i].id);
    if (found == rows_.end()) continue;
    kept.insert(*found);
    rows_.erase(found);
  }
  for (const auto& [id, row] : rows_) {
    row->hide();
    spare_.push_back(row);
  }
  rows_.clear();

  std::vector<std::int64_t> order;
  order.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    const TaskItem& task = (*shown_)[i];
    TaskRow* row = nullptr;
    if (const auto found = kept.find(task.id); found != kept.end()) {
      row = found->second;
      kept.erase(found);
      if (rebind) row->setTask(task);
    } else if (rows_.contains(task.id)) {
      continue;  // the same task twice: one row
    } else {
      row = spareRow(task);
    }
    row->setOpenMenu(menu_ && menu_->taskId == task.id ? std::optional(menu_->kind) : std::nullopt);
    row->setGeometry(0, tops_[i], rowsHost_->width(), tops_[i + 1] - tops_[i]);
    row->show();
    rows_.emplace(task.id, row);
    order.push_back(task.id);
  }
  order_ = std::move(order);
  placing_ = false;
}

TaskRow* RightTaskPanel::spareRow(const TaskItem& task) {
  if (spare_.empty()) {
    return new TaskRow(
        state_, task,
        [this](std::int64_t id, TaskMenuRequest::Kind kind, QRectF anchor) {
          setMenu(TaskMenuRequest{.taskId = id, .kind = kind, .anchor = anchor});
        },
        rowsHost_);
  }
  TaskRow* row = spare_.back();
  spare_.pop_back();
  row->setTask(task);
  return row;
}

void RightTaskPanel::refreshEmpty() {
  const EmptyState next = emptyState(state_, showSearch_);
  if (empty_ && emptyShown_ == next) {
    // The hints depend on the search text as well as on the case.
    if (next.hints != EmptyState::Hints::search) {
      empty_->show();
      return;
    }
  }
  std::vector<EmptyHint> hints;
  switch (next.hints) {
    case EmptyState::Hints::none:
      break;
    case EmptyState::Hints::search:
      hints.emplace_back(QStringLiteral("Esc"), QStringLiteral("clear search"), [this] { closeSearch(); });
      if (canAddFromSearch(state_, QString::fromStdString(state_.taskSearch()))) {
        hints.emplace_back(QStringLiteral("Enter"), QStringLiteral("add as a task"), [this] {
          const QString text = QString::fromStdString(state_.taskSearch());
          if (canAddFromSearch(state_, text)) addFromSearch(text);
        });
      }
      break;
    case EmptyState::Hints::showAll:
      hints.emplace_back(std::nullopt, QStringLiteral("Show all tasks"),
                         [this] { state_.sectionFilter.set(std::nullopt); });
      break;
    case EmptyState::Hints::addTask:
      hints.emplace_back(std::nullopt, QStringLiteral("Add a task"), [this] { openAdd(); });
      break;
  }
  if (empty_) {
    listLayout_->removeWidget(empty_);
    empty_->hide();
    empty_->deleteLater();
  }
  empty_ = new EmptyStateView(next.title, next.query, next.text, std::move(hints), listArea_);
  emptyShown_ = next;
  listLayout_->insertWidget(2, empty_);
  empty_->show();
}

void RightTaskPanel::setMenu(const std::optional<TaskMenuRequest>& menu) {
  if (menu == menu_) return;
  menu_ = menu;
  for (const auto& [id, row] : rows_) {
    row->setOpenMenu(menu_ && menu_->taskId == id ? std::optional(menu_->kind) : std::nullopt);
  }
  menuLayer_->setRequest(menu_);
}

bool RightTaskPanel::rememberAutoMove() const { return autoMove_->remember(); }

TaskRow* RightTaskPanel::row(std::int64_t taskId) const {
  const auto found = rows_.find(taskId);
  return found == rows_.end() ? nullptr : found->second;
}

std::vector<TaskRow*> RightTaskPanel::rows() const {
  std::vector<TaskRow*> shown;
  for (std::int64_t id : order_) shown.push_back(rows_.at(id));
  return shown;
}

void RightTaskPanel::closeSearch() {
  showSearch_ = false;
  state_.taskSearch.set("");
  refresh();
}

void RightTaskPanel::cancelAdd() {
  showAdd_ = false;
  state_.newTaskTitle.set("");
  refresh();
}

void RightTaskPanel::focusLater(QWidget* field) {
  // The field must be on screen before it can take the focus.
  MainExecutor::post([field = QPointer<QWidget>(field)] {
    if (field) field->setFocus(Qt::OtherFocusReason);
  });
}

void RightTaskPanel::toggleSearch() {
  if (showSearch_) {
    closeSearch();
    return;
  }
  showSearch_ = true;
  refresh();
  focusLater(searchField_);
}

void RightTaskPanel::toggleAdd() {
  if (showAdd_) {
    cancelAdd();
    return;
  }
  openAdd();
}

void RightTaskPanel::openAdd() {
  if (state_.showArchivedTasks()) state_.setArchivedView(false);
  showAdd_ = true;
  refresh();
  focusLater(addField_);
}

void RightTaskPanel::submitAdd() {
  if (trimBlanks(QString::fromStdString(state_.newTaskTitle())).isEmpty() || state_.isCreatingTask()) return;
  spawn(submitAddTask(state_.shared_from_this(), this, [this] {
    showAdd_ = false;
    refresh();
  }));
}

void RightTaskPanel::addFromSearch(const QString& text) {
  spawn(addFromSearchTask(state_.shared_from_this(), this, text.toStdString(), [this] { closeSearch(); }));
}

void RightTaskPanel::showEvent(QShowEvent* event) {
  if (!escInstalled_) {
    qApp->installEventFilter(this);
    escInstalled_ = true;
  }
  QWidget::showEvent(event);
}

void RightTaskPanel::hideEvent(QHideEvent* event) {
  if (escInstalled_) {
    qApp->removeEventFilter(this);
    escInstalled_ = false;
  }
  QWidget::hideEvent(event);
}

void RightTaskPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(rect()), 4, 4);
}

void RightTaskPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  menuLayer_->refresh();
}

bool RightTaskPanel::handleEscape(QObject* watched) {
  auto* widget = qobject_cast<QWidget*>(watched);
  QWidget* window = widget ? widget->window() : nullptr;
  if (!window || !window->objectName().startsWith(QStringLiteral("main"))) return false;
  if (QApplication::activeModalWidget()) return false;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top != window && top->isVisible() && top->windowModality() == Qt::WindowModal &&
        top->parentWidget() && top->parentWidget()->window() == window) {
      return false;
    }
  }
  // The add field takes its own Esc as "cancel".
  if (addField_->hasFocus()) return false;
  if (menu_) {
    setMenu(std::nullopt);
    return true;
  }
  if (showSearch_) {
    closeSearch();
    return true;
  }
  return false;
}

bool RightTaskPanel::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) break;
      if (watched == addField_) {
        cancelAdd();
        return true;
      }
      if (watched == searchField_ && showSearch_) {
        closeSearch();
        return true;
      }
      if (handleEscape(watched)) return true;
      break;
    }
    case QEvent::Resize:
      if (watched == searchField_) {
        searchPlaceholder_->setGeometry(searchField_->rect().adjusted(2, 0, 0, 0));
      } else if (watched == addField_) {
        addPlaceholder_->setGeometry(addField_->rect().adjusted(2, 0, 0, 0));
      } else if (watched == rowsHost_ || watched == scroll_->viewport()) {
        placeRows(false);
      } else if (watched == tabsBar_) {
        tabsRule_->setGeometry(0, tabsBar_->height() - 1, tabsBar_->width(), 1);
        tabsRule_->lower();
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace halvora
