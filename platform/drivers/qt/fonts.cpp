// Fonts: the "size.Face[.attribute]" form resolved to installed fonts, and the font palette
// from which a font is dragged onto any window.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "platform/drivers/qt/widgets.h"

namespace qtdriver {

namespace {

enum class Kind { Sans, Serif, Fixed };

struct FaceKind {
  const char* face;  // lower case
  Kind kind;
};

// The faces the program's templates and settings name, by the kind of font that stands in
// for them when they are not installed.
constexpr std::array kKnownFaces{
    FaceKind{"helv", Kind::Sans},
    FaceKind{"helvetica", Kind::Sans},
    FaceKind{"warpsans", Kind::Sans},
    FaceKind{"workplace sans", Kind::Sans},
    FaceKind{"system proportional", Kind::Sans},
    FaceKind{"tms rmn", Kind::Serif},
    FaceKind{"times new roman", Kind::Serif},
    FaceKind{"times", Kind::Serif},
    FaceKind{"courier", Kind::Fixed},
    FaceKind{"courier new", Kind::Fixed},
    FaceKind{"system monospaced", Kind::Fixed},
    FaceKind{"system vio", Kind::Fixed},
};

constexpr int kLargestPointSize = 200;

Kind KindOf(const QString& face) {
  QString lower = face.toLower();
  for (const FaceKind& known : kKnownFaces) {
    if (lower == QLatin1String(known.face)) return known.kind;
  }
  if (lower.contains(QLatin1String("mono")) || lower.contains(QLatin1String("courier"))) return Kind::Fixed;
  if (lower.contains(QLatin1String("serif")) && !lower.contains(QLatin1String("sans"))) return Kind::Serif;
  if (lower.contains(QLatin1String("roman")) || lower.contains(QLatin1String("times"))) return Kind::Serif;
  return Kind::Sans;
}

// Faces with the widths of the ones the templates name, as fontconfig's metric aliases pair
// them: a text laid out for the original face fits its control. First the original itself.
constexpr std::array<std::array<const char*, 5>, 3> kSameWidths{{
    {"Helvetica", "Liberation Sans", "Arimo", "Nimbus Sans", "Arial"},
    {"Times", "Liberation Serif", "Tinos", "Nimbus Roman", "Times New Roman"},
    {"Courier", "Liberation Mono", "Cousine", "Nimbus Mono PS", "Courier New"},
}};

// The family fontconfig picks for a generic name; checked, since a generic name can fall back
// to any font at all.
QString GenericFamily(Kind kind) {
  QFont probe;
  switch (kind) {
    case Kind::Sans:
      probe.setFamilies({QStringLiteral("sans-serif")});
      probe.setStyleHint(QFont::SansSerif);
      break;
    case Kind::Serif:
      probe.setFamilies({QStringLiteral("serif")});
      probe.setStyleHint(QFont::Serif);
      break;
    case Kind::Fixed:
      probe.setFamilies({QStringLiteral("monospace")});
      probe.setStyleHint(QFont::Monospace);
      probe.setFixedPitch(true);
      break;
  }
  QString family = QFontInfo(probe).family();
  if (kind == Kind::Fixed && !QFontDatabase::isFixedPitch(family)) {
    family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  }
  return family;
}

// The installed family that stands in for the kind: one with the original's widths when
// there is one, the generic family otherwise. A name fontconfig answers with a family other
// than its generic fallback is one of its metric aliases.
QString InstalledFamily(Kind kind) {
  static std::array<QString, 3> found;
  QString& family = found[static_cast<int>(kind)];
  if (!family.isEmpty()) return family;
  const auto& faces = kSameWidths[static_cast<int>(kind)];
  const auto fits = [kind](const QString& name) {
    return kind != Kind::Fixed || QFontDatabase::isFixedPitch(name);
  };
  // An installed face of the list is taken as it is: asking fontconfig to match a name
  // loads a font, and the window waits for that before its first frame.
  for (const char* face : faces) {
    QString name = QString::fromLatin1(face);
    if (QFontDatabase::hasFamily(name) && fits(name)) {
      family = name;
      return family;
    }
  }
  QString generic = GenericFamily(kind);
  for (const char* face : faces) {
    QString name = QString::fromLatin1(face);
    QString resolved = QFontDatabase::hasFamily(name) ? name : QFontInfo(QFont(name)).family();
    bool listed = std::any_of(faces.begin(), faces.end(), [&](const char* f) {
      return resolved.compare(QLatin1String(f), Qt::CaseInsensitive) == 0;
    });
    if (QFontDatabase::hasFamily(resolved) && fits(resolved) && (listed || resolved != generic)) {
      family = resolved;
      return family;
    }
  }
  family = generic;
  return family;
}

QString FontName(int pointSize, const QString& face, bool bold, bool italic) {
  pm::FontName name{pointSize, face.toStdString(), {}};
  if (bold) name.attributes.emplace_back("Bold");
  if (italic) name.attributes.emplace_back("Italic");
  return QString::fromStdString(pm::FontNameText(name));
}

class FaceList final : public QListWidget {
 public:
  using QListWidget::QListWidget;

 protected:
  QStringList mimeTypes() const override { return {QString::fromLatin1(kFontMimeType)}; }
  QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override {
    if (items.isEmpty()) return nullptr;
    return FontMimeData(items.front()->data(Qt::UserRole).toString());
  }
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
};

// A face whose glyphs are not letters (a symbol or a script the user may not read) is
// listed by its name in the program's font.
bool ShownInItsOwnFace(const QString& family) {
  const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
  return systems.contains(QFontDatabase::Latin) && !systems.contains(QFontDatabase::Symbol);
}

class PaletteWindow final : public QWidget {
 public:
  PaletteWindow() : QWidget(nullptr, Qt::Tool) {
    auto* layout = new QVBoxLayout(this);
    auto* options = new QHBoxLayout;
    sizes_ = new QComboBox(this);
    sizes_->setObjectName(QStringLiteral("sizes"));
    for (int size : {8, 9, 10, 12, 14, 18}) sizes_->addItem(QString::number(size), size);
    sizes_->setCurrentIndex(1);
    bold_ = new QCheckBox(this);
    bold_->setObjectName(QStringLiteral("bold"));
    italic_ = new QCheckBox(this);
    italic_->setObjectName(QStringLiteral("italic"));
    options->addWidget(sizes_);
    options->addWidget(bold_);
    options->addWidget(italic_);
    options->addStretch();
    layout->addLayout(options);

    faces_ = new FaceList(this);
    faces_->setObjectName(QStringLiteral("faces"));
    faces_->setDragEnabled(true);
    faces_->setDragDropMode(QAbstractItemView::DragOnly);
    faces_->setDefaultDropAction(Qt::CopyAction);
    for (const QString& family : QFontDatabase::families()) {
      // fontconfig's generic names ("Serif", "Monospace") are no faces of their own.
      if (QFontDatabase::isPrivateFamily(family) || QFontInfo(QFont(family)).family() != family) continue;
      auto* item = new QListWidgetItem(family, faces_);
      item->setData(Qt::UserRole + 1, family);
      item->setData(Qt::UserRole + 2, ShownInItsOwnFace(family));
    }
    layout->addWidget(faces_);

    connect(sizes_, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    connect(bold_, &QCheckBox::toggled, this, [this] { Refresh(); });
    connect(italic_, &QCheckBox::toggled, this, [this] { Refresh(); });
    Refresh();
    ShowTexts();
    resize(280, 360);
  }

  void ShowTexts() {
    const pm::DisplayTexts& texts = pm::QueryDisplayTexts();
    setWindowTitle(QString::fromStdString(texts.fontsTitle));
    bold_->setText(QString::fromStdString(texts.bold));
    italic_->setText(QString::fromStdString(texts.italic));
    faces_->setToolTip(QString::fromStdString(texts.dragHint));
  }

 private:
  // Each face is shown, and carried, at the size and in the style chosen above the list.
  void Refresh() {
    int size = sizes_->currentData().toInt();
    for (int row = 0; row < faces_->count(); ++row) {
      QListWidgetItem* item = faces_->item(row);
      QString family = item->data(Qt::UserRole + 1).toString();
      QFont font = item->data(Qt::UserRole + 2).toBool() ? QFont(family) : DefaultFont();
      font.setPointSize(size);
      font.setBold(bold_->isChecked());
      font.setItalic(italic_->isChecked());
      item->setFont(font);
      item->setData(Qt::UserRole, FontName(size, family, bold_->isChecked(), italic_->isChecked()));
    }
  }

  QComboBox* sizes_;
  QCheckBox* bold_;
  QCheckBox* italic_;
  FaceList* faces_;
};

QPointer<PaletteWindow>& Palette() {
  static QPointer<PaletteWindow> palette;
  return palette;
}

}  // namespace

static std::optional<QFont> ResolveFontName(const std::string& text) {
  std::optional<pm::FontName> name = pm::ParseFontName(text);
  if (!name) return std::nullopt;
  QString face = QString::fromUtf8(name->face);
  QFont font;
  if (QFontDatabase::hasFamily(face)) {
    font.setFamilies({face});
  } else {
    font.setFamilies({InstalledFamily(KindOf(face))});
  }
  font.setPointSize(std::clamp(name->pointSize, 1, kLargestPointSize));
  // Every attribute is set, also the ones the name lacks: a widget's font takes what its
  // own leaves unset from its parent's, and a page in italics would slant its controls.
  font.setBold(name->Has("bold"));
  font.setItalic(name->Has("italic"));
  font.setUnderline(name->Has("underscore"));
  font.setStrikeOut(name->Has("strikeout"));
  return font;
}

std::optional<QFont> FontFromName(const std::string& text) {
  // Finding a face lists every family and asks fontconfig; the windows share a few names.
  static std::unordered_map<std::string, std::optional<QFont>> resolvedNames;
  if (auto known = resolvedNames.find(text); known != resolvedNames.end()) return known->second;
  if (resolvedNames.size() >= 64) resolvedNames.clear();
  std::optional<QFont> font = ResolveFontName(text);
  resolvedNames.emplace(text, font);
  return font;
}

QFont DefaultFont() {
  static const QFont font = *FontFromName(kDefaultFont);
  return font;
}

QMimeData* FontMimeData(const QString& fontName) {
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kFontMimeType), fontName.toUtf8());
  data->setText(fontName);
  return data;
}

QWidget* FontPalette() {
  QPointer<PaletteWindow>& palette = Palette();
  if (!palette) palette = new PaletteWindow;
  return palette;
}

void ToggleFontPalette() {
  QWidget* palette = FontPalette();
  if (palette->isVisible()) {
    palette->hide();
    return;
  }
  palette->show();
  palette->raise();
  palette->activateWindow();
}

void ShowFontPaletteTexts() {
  if (Palette()) Palette()->ShowTexts();
}

void DiscardFontPalette() { delete Palette().data(); }

}  // namespace qtdriver
