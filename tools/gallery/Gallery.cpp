// Renders every custom control in each of its states to PNG files, for review without a
// display: QT_QPA_PLATFORM=offscreen controls-gallery <png-folder> [<markdown-file>]
// The optional markdown file gets a page that shows all images, linked relative to it.

#include <functional>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QTextStream>

#include "DragEdit.h"
#include "ZEMBButton.h"
#include "ZEMBPanel.h"

namespace {

// The colour that Face fills its whole image with before drawing, so it shows only at the corners
// left outside the rounded box.
const QColor OLIVE(0x80, 0x80, 0x00);

/// A backdrop of diagonal stripes, so that whatever shows through a control is easy to see.
class TBackdrop : public QWidget {
  public:
    explicit TBackdrop(QSize size) { resize(size); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xf4, 0xe8, 0xc8));
        painter.setPen(QPen(QColor(0xd8, 0x9c, 0x60), 3));
        // Lines run up and to the right, 10 pixels apart. They start at -height so the bottom-left
        // corner is covered too: at height 110 the first line goes from (-110, 110) to (0, 0).
        for (int x = -height(); x < width(); x += 10) painter.drawLine(x, height(), x + height(), 0);
    }
};

/// One image of the gallery and the section and label it is listed under.
struct TShot {
    QString section;
    QString label;
    QString file;
};

/// Returns a 72 x 28 button face in fill: a black-edged box with a black arrow, on olive
/// corners that stay undrawn; a frame marks the focused faces.
QImage Face(QColor fill, bool focusFrame = false) {
    // RGB32 has no alpha channel, so the olive fill is part of the image and shows as solid
    // colour.
    QImage image(72, 28, QImage::Format_RGB32);
    image.fill(OLIVE);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.setBrush(fill);
    // The box spans 1..70 by 1..26 inside the 72 x 28 image. The focus frame below sits 3 pixels
    // further in.
    painter.drawRoundedRect(QRect(1, 1, 69, 25), 6, 6);
    if (focusFrame) {
        painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRect(4, 4, 63, 19), 4, 4);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPolygon(QPolygon({QPoint(10, 8), QPoint(18, 14), QPoint(10, 20)}));
    return image;
}

/// Fills the bitmap set of button with every face but Disabled, which is derived.
void LoadFaces(TZEMBButton* button) {
    // No Disabled face is set here; the "disabled" shots show what the button draws for that state
    // from the other faces.
    TZEMBButtonBitmaps* bitmaps = button->Bitmaps();
    bitmaps->SetUp(Face(QColor(0x5b, 0x8d, 0xc9)));
    bitmaps->SetUpAndHot(Face(QColor(0x8c, 0xb8, 0xea)));
    bitmaps->SetUpAndFocused(Face(QColor(0x5b, 0x8d, 0xc9), true));
    bitmaps->SetDown(Face(QColor(0x2f, 0x5f, 0x99)));
    bitmaps->SetStayDown(Face(QColor(0x4c, 0xa0, 0x5a)));
    bitmaps->SetStayDownAndHot(Face(QColor(0x7c, 0xcc, 0x88)));
    bitmaps->SetStayDownAndFocused(Face(QColor(0x4c, 0xa0, 0x5a), true));
}

/// Sends a mouse event of type with the left button at the button's centre.
void SendMouse(QWidget* widget, QEvent::Type type) {
    const QPointF pos = QRectF(widget->rect()).center();
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the event at once, so the button is already in its new state when Shoot
    // grabs the image.
    QApplication::sendEvent(widget, &event);
}

/// Brings button into the look named state: up, hot, focused, pressed, staydown,
/// staydown-hot, staydown-focused or disabled.
void EnterState(TZEMBButton* button, const QString& state) {
    // "staydown-hot" and "staydown-focused" also match the suffix tests below, so they combine the
    // stay-down setting with hover or focus.
    if (state.startsWith("staydown")) {
        button->SetGroupIndex(1);
        button->SetDown(true);
    }
    if (state.endsWith("hot")) {
        const QPointF pos(2, 2);
        // Entering at (2, 2), inside the button, puts it in its hover look; "hot" and
        // "staydown-hot" both take this path.
        QEnterEvent event(pos, pos, button->mapToGlobal(pos));
        QApplication::sendEvent(button, &event);
    }
    if (state.endsWith("focused")) {
        // The focus event is sent straight to the button, so it draws its focused face without the
        // application's focus widget being changed.
        QFocusEvent event(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(button, &event);
    }
    // Only a press is sent and never a release, so the button is grabbed while still held down.
    if (state == "pressed") SendMouse(button, QEvent::MouseButtonPress);
    if (state == "disabled") button->setEnabled(false);
}

class TGallery {
  public:
    explicit TGallery(const QString& folder) : FFolder(folder) {}

    /// Renders every control in every state; returns false when an image could not be saved.
    bool RenderAll() {
        // The images and their markdown sections come out in this order. FSaved stays false once
        // any single save has failed.
        RenderButtonStates();
        RenderButtonSizing();
        RenderPanels();
        RenderDragEdit();
        return FSaved;
    }

    /// Writes a markdown page listing every image, linked relative to the page.
    bool WriteMarkdown(const QString& path) const {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
        QTextStream out(&file);
        const QDir pageDir = QFileInfo(path).absoluteDir();
        out << "# Custom controls\n\nEach control in each of its states, rendered by `controls-gallery`.\n";
        QString section;
        for (const TShot& shot : FShots) {
            // A heading is written whenever the section changes, so each section's shots must be
            // listed one after another. The Render methods shoot each section in one run, so they
            // are.
            if (shot.section != section) {
                section = shot.section;
                out << "\n## " << section << "\n\n";
            }
            // The link is the image's absolute path made relative to the page's folder, so the
            // page can live in a different folder from the images.
            out << "- " << shot.label << ": ![" << shot.label << "]("
                << pageDir.relativeFilePath(QDir(FFolder).absoluteFilePath(shot.file)) << ")\n";
        }
        // The stream status reflects failed writes, which the open check above cannot catch.
        return out.status() == QTextStream::Ok;
    }

  private:
    void RenderButtonStates() {
        // Four borders times eight states give 32 images, named for example "button-single-hot".
        const QList<std::pair<QString, std::function<void(TZEMBButton*)>>> borders{
            {"none", [](TZEMBButton*) {}},
            {"single", [](TZEMBButton* b) { b->SetButtonBorder(TZEMBButton::bbSingle); }},
            {"button", [](TZEMBButton* b) { b->SetButtonBorder(TZEMBButton::bbButton); }},
            {"button-old-style",
             [](TZEMBButton* b) {
                 b->SetButtonBorder(TZEMBButton::bbButton);
                 b->SetButtonStyle(TZEMBButton::bsWin31);
             }},
        };
        const QStringList states{"up",       "hot",          "focused",          "pressed",
                                 "staydown", "staydown-hot", "staydown-focused", "disabled"};
        for (const auto& [border, apply] : borders) {
            for (const QString& state : states) {
                // The build lambda captures apply and state by reference; this is sound because
                // Shoot calls it before returning.
                Shoot("Button, border " + border, state, "button-" + border + "-" + state,
                      [&](QWidget* host) {
                          auto* button = new TZEMBButton(host);
                          apply(button);
                          LoadFaces(button);
                          button->SetCaption("&Start");
                          Centre(button);
                          // The returned change captures button and state by value, as Shoot runs
                          // it only after build has returned.
                          return [button, state] { EnterState(button, state); };
                      });
            }
        }
    }

    void RenderButtonSizing() {
        const QList<std::pair<QString, TZEMBButton::TButtonLayout>> layouts{
            {"glyph-left", TZEMBButton::blGlyphLeft},
            {"glyph-right", TZEMBButton::blGlyphRight},
            {"glyph-top", TZEMBButton::blGlyphTop},
            {"glyph-bottom", TZEMBButton::blGlyphBottom}};
        for (const auto& [name, layout] : layouts) {
            Shoot("Button sizing and layout", "own size, " + name, "button-layout-" + name,
                  [&](QWidget* host) {
                      auto* button = new TZEMBButton(host);
                      // With bszNeither, a 24-pixel-wide slice of the face is used as a glyph
                      // beside the caption under each layout.
                      button->SetButtonSize(TZEMBButton::bszNeither);
                      button->SetButtonBorder(TZEMBButton::bbButton);
                      button->SetLayout(layout);
                      button->Bitmaps()->SetUp(Face(QColor(0x5b, 0x8d, 0xc9)).copy(0, 0, 24, 28));
                      button->SetCaption("&Browse");
                      // Side-by-side layouts get a wide, low button and stacked ones a narrower,
                      // taller one, so that glyph and caption fit.
                      button->resize(layout == TZEMBButton::blGlyphLeft || layout == TZEMBButton::blGlyphRight
                                         ? QSize(120, 36)
                                         : QSize(90, 64));
                      Centre(button);
                      // An empty function means no state change; Shoot tests it before calling.
                      return std::function<void()>();
                  });
        }
        // A 36 x 28 glyph on a 130 x 40 button shows the difference between stretching it and
        // tiling it.
        ShootSized("stretched", TZEMBButton::bszStretchToButton, QSize(130, 40));
        ShootSized("tiled", TZEMBButton::bszTileToButton, QSize(130, 40));
        Shoot("Button sizing and layout", "stay-down pattern, no bitmap", "button-down-pattern",
              [](QWidget* host) {
                  auto* button = new TZEMBButton(host);
                  button->SetButtonBorder(TZEMBButton::bbButton);
                  // A stay-down button with no bitmap at all, to show the pattern the button
                  // paints in place of a face.
                  button->SetGroupIndex(1);
                  button->SetDown(true);
                  button->SetCaption("Options");
                  button->resize(90, 30);
                  Centre(button);
                  return std::function<void()>();
              });
    }

    void ShootSized(const QString& name, TZEMBButton::TBtnSize mode, QSize size) {
        // mode and size are captured by reference; this holds only because Shoot runs build before
        // ShootSized returns.
        Shoot("Button sizing and layout", name, "button-" + name, [&](QWidget* host) {
            auto* button = new TZEMBButton(host);
            button->SetButtonSize(mode);
            button->SetButtonBorder(TZEMBButton::bbSingle);
            button->Bitmaps()->SetUp(Face(QColor(0x5b, 0x8d, 0xc9)).copy(0, 0, 36, 28));
            button->resize(size);
            Centre(button);
            return std::function<void()>();
        });
    }

    void RenderPanels() {
        struct TPanelCase {
            QString name;
            bool transparent;
            TZEMBPanel::TPanelBevel outer, inner;
            int border;
            TZEMBPanel::TAlignment alignment;
        };
        // Seven panel cases, each crossing transparency, outer and inner bevel, border width and
        // caption alignment.
        const QList<TPanelCase> cases{
            {"raised", false, TZEMBPanel::bvRaised, TZEMBPanel::bvNone, 0, TZEMBPanel::taCenter},
            {"lowered", false, TZEMBPanel::bvLowered, TZEMBPanel::bvNone, 0, TZEMBPanel::taCenter},
            {"raised-border-lowered", false, TZEMBPanel::bvRaised, TZEMBPanel::bvLowered, 4,
             TZEMBPanel::taCenter},
            {"caption-left", false, TZEMBPanel::bvRaised, TZEMBPanel::bvNone, 0, TZEMBPanel::taLeftJustify},
            {"caption-right", false, TZEMBPanel::bvRaised, TZEMBPanel::bvNone, 0, TZEMBPanel::taRightJustify},
            {"transparent", true, TZEMBPanel::bvNone, TZEMBPanel::bvNone, 0, TZEMBPanel::taCenter},
            {"transparent-raised", true, TZEMBPanel::bvRaised, TZEMBPanel::bvNone, 0, TZEMBPanel::taCenter},
        };
        for (const TPanelCase& c : cases) {
            Shoot("Panel", c.name, "panel-" + c.name, [&](QWidget* host) {
                auto* panel = new TZEMBPanel(host);
                panel->SetTransparent(c.transparent);
                panel->SetBevelOuter(c.outer);
                panel->SetBevelInner(c.inner);
                panel->SetBorderWidth(c.border);
                panel->SetAlignment(c.alignment);
                panel->SetCaption("Options");
                panel->resize(160, 84);
                Centre(panel);
                // At (82, 52) the 72 x 28 button reaches (154, 80), inside the 160 x 84 panel.
                auto* button = new TZEMBButton(panel);  // below the caption, to show what is behind it
                LoadFaces(button);
                button->move(82, 52);
                return std::function<void()>();
            });
        }
    }

    void RenderDragEdit() {
        Shoot("File-drop edit box", "with a path", "dragedit", [](QWidget* host) {
            auto* edit = new TDragEdit(host);
            edit->AcceptFiles(true);
            edit->setText("/home/user/Documents/damaged workbook.xls");
            // Cursor position 0 scrolls the long path so its beginning is shown in the
            // 170-pixel-wide box.
            edit->setCursorPosition(0);
            edit->resize(170, edit->sizeHint().height());
            Centre(edit);
            return std::function<void()>();
        });
    }

    /// Centres widget on its parent.
    static void Centre(QWidget* widget) {
        // The widget must have a parent. For a 160 x 84 panel on the 200 x 110 backdrop, room is
        // 40 x 26 and the panel moves to (20, 13).
        const QSize room = widget->parentWidget()->size() - widget->size();
        widget->move(room.width() / 2, room.height() / 2);
    }

    /// Builds a backdrop, lets build place a control on it, shows it, applies the returned
    /// state change and saves the backdrop's image as file.png.
    void Shoot(const QString& section, const QString& label, const QString& file,
               const std::function<std::function<void()>(QWidget*)>& build) {
        // The backdrop is a top-level widget on the stack; every control built on it is its child
        // and is destroyed with it when Shoot returns.
        TBackdrop host(QSize(200, 110));
        const std::function<void()> enterState = build(&host);
        host.show();
        // The state change runs after show, just before the image is taken.
        if (enterState) enterState();
        const QString name = file + ".png";
        // The save comes before && FSaved, so every image is still attempted after an earlier save
        // has failed.
        FSaved = host.grab().save(QDir(FFolder).filePath(name)) && FSaved;
        // The shot is listed even when its save failed; in that case RenderAll returns false and
        // main writes no page.
        FShots.append({section, label, name});
    }

    QString FFolder;
    QList<TShot> FShots;
    bool FSaved = true;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The argument list includes the program name, so two or three entries mean one or two user
    // arguments; a wrong count exits with 2.
    if (args.size() < 2 || args.size() > 3) {
        QTextStream(stderr) << "usage: controls-gallery <png-folder> [<markdown-file>]\n";
        return 2;
    }
    // mkpath makes any missing parent folders and also succeeds when the folder already exists.
    if (!QDir().mkpath(args[1])) {
        QTextStream(stderr) << "controls-gallery: cannot create " << args[1] << "\n";
        return 1;
    }
    TGallery gallery(args[1]);
    if (!gallery.RenderAll()) {
        QTextStream(stderr) << "controls-gallery: cannot write the images into " << args[1] << "\n";
        return 1;
    }
    // The markdown page is written only after every image has been saved.
    if (args.size() == 3 && !gallery.WriteMarkdown(args[2])) {
        QTextStream(stderr) << "controls-gallery: cannot write " << args[2] << "\n";
        return 1;
    }
    return 0;
}
