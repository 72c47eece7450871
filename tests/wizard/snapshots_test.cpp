// Pictures for people: every control in its typical states and the
// background window, written as PNG files to <build>/snapshots/. Each picture
// also has the size of its window and a few pixels that a control painted
// wrongly, or in the wrong place, would change.
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "startup/globals.h"
#include "startup/messages.h"
#include "startup/setup_records.h"
#include "temp_machine.h"
#include "vcl/ext_controls.h"
#include "vcl/forms.h"
#include "vcl/list_box.h"
#include "vcl/message_dialog.h"
#include "vcl/std_controls.h"
#include "vcl_test_app.h"
#include "wizard/beveled_label.h"
#include "wizard/group_radio_button.h"
#include "wizard/main_form.h"
#include "wizard/new_check_list_box.h"
#include "wizard/new_fctrl.h"
#include "wizard/new_gauge.h"
#include "wizard/nfc_bitmaps.h"
#include "wizard/rich_edit_viewer.h"

namespace {

using namespace vcl;
using namespace setup;

// Classic colours as 0x00BBGGRR.
constexpr int kFace = 0xC0C0C0, kWhite = 0xFFFFFF, kNavy = 0x800000, kTeal = 0x808000,
              kYellow = 0x00FFFF, kBlue = 0xFF0000, kBlack = 0x000000, kShadow = 0x808080;

// A point counted from the window's top left corner, the colour expected there as 0x00BBGGRR, and
// a name for the failure message.
struct Pixel {
  int x, y, color;
  const char* what;
};

// Shows `w`, saves its picture as <name>.png and checks its size and `pixels`.
void Save(QWidget& w, const std::string& name, std::initializer_list<Pixel> pixels = {}) {
  w.show();
  // A failed ASSERT leaves only Save, not the test that called it, so a test with several pictures
  // still goes on to the next one.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const QImage img = kovo_test::Grab(w);
  const auto path = kovo_test::SnapshotDir() / (name + ".png");
  // The picture is written before its pixels are checked, so a failed check leaves a file to look
  // at.
  ASSERT_TRUE(img.save(QString::fromStdString(path.string())));
  // Image and window must have the same size, or the coordinates in `pixels` would not match those
  // given to SetBounds.
  EXPECT_EQ(img.width(), w.width()) << name;
  EXPECT_EQ(img.height(), w.height()) << name;
  for (const Pixel& p : pixels)
    EXPECT_EQ(kovo_test::PixelColor(img, p.x, p.y), p.color)
        << name << ": " << p.what << " at " << p.x << "," << p.y;
}

// A plain form of the given size with the classic face colour.
std::unique_ptr<TForm> Sheet(int w, int h) {
  auto f = std::make_unique<TForm>();
  f->SetBorderStyle(bsDialog);
  f->SetClientSize(w, h);
  return f;
}

TEST(Snapshots, StandardControls) {
  auto f = Sheet(420, 330);
  // `y` is the top of the current row and takes the values 8, 30, 60, 90, 114, 140, 172 and 272.
  // The pixels checked at the end are fixed numbers worked out from these rows, so a changed step
  // means moving them too.
  int y = 8;
  // Captures `y` by reference, so a label lands on whatever row is current when the lambda is
  // called.
  auto label = [&](const char* text, bool enabled, int x) {
    auto* l = new TLabel(f.get());
    // Width and height can be 0 because a label fits itself to its caption unless
    // SetAutoSize(false) is called.
    l->SetBounds(x, y, 0, 0);
    l->SetCaption(text);
    l->SetEnabled(enabled);
    return l;
  };
  label("&Label with accelerator", true, 8);
  label("Disabled label", false, 200);
  y += 22;
  auto* e1 = new TEdit(f.get());
  e1->SetBounds(8, y, 180, 21);
  e1->SetText("C:\\Program Files\\My Program");
  auto* e2 = new TEdit(f.get());
  e2->SetBounds(200, y, 180, 21);
  e2->SetText("Disabled edit");
  e2->SetEnabled(false);
  y += 30;
  auto* combo = new TComboBox(f.get());
  combo->SetBounds(8, y, 180, 21);
  for (const char* s : {"Full installation", "Compact installation", "Custom installation"})
    combo->AddItem(s);
  combo->SetItemIndex(0);
  auto* edit_combo = new TComboBox(f.get(), csDropDown);
  edit_combo->SetBounds(200, y, 180, 21);
  edit_combo->AddItem("Editable");
  y += 30;
  const std::pair<const char*, TCheckBoxState> checks[] = {
      {"Unchecked", cbUnchecked}, {"Checked", cbChecked}, {"Grayed", cbGrayed}};
  int x = 8;
  for (const auto& [text, state] : checks) {
    auto* c = new TCheckBox(f.get());
    c->SetBounds(x, y, 100, 17);
    c->SetCaption(text);
    c->SetState(state);
    x += 100;
  }
  // The loop leaves `x` at 8 + 3 * 100 = 308, so this box becomes the fourth in the row. It is
  // ticked as well as disabled, to show the greyed tick.
  auto* cd = new TCheckBox(f.get());
  cd->SetBounds(x, y, 100, 17);
  cd->SetCaption("Disabled");
  cd->SetChecked(true);
  cd->SetEnabled(false);
  y += 24;
  auto* r1 = new TRadioButton(f.get());
  r1->SetBounds(8, y, 120, 17);
  r1->SetCaption("&Yes, restart");
  r1->SetChecked(true);
  auto* r2 = new TRadioButton(f.get());
  r2->SetBounds(130, y, 120, 17);
  r2->SetCaption("&No, later");
  y += 26;
  const char* buttons[] = {"< &Back", "&Next >", "Cancel"};
  x = 8;
  for (int i = 0; i < 3; ++i) {
    auto* b = new TButton(f.get());
    b->SetBounds(x, y, 75, 23);
    b->SetCaption(buttons[i]);
    // The three buttons give three looks: the first disabled, the second default with its black
    // frame, the third ordinary.
    b->SetDefault(i == 1);
    b->SetEnabled(i != 0);
    x += 80;
  }
  y += 32;
  auto* list = new TListBox(f.get());
  list->SetBounds(8, y, 180, 90);
  for (const char* s : {"Accessories", "Games", "Main", "My Program", "Startup"}) list->AddItem(s);
  // Item 3, "My Program", is the row whose selection colour is checked at 150,219, to the right of
  // its text.
  list->SetItemIndex(3);
  auto* memo = new TMemo(f.get());
  memo->SetBounds(200, y, 210, 90);
  memo->SetReadOnly(true);
  memo->SetScrollBars(ssVertical);
  memo->SetText(
      "Destination directory:\r\n      C:\\Program Files\\My Program\r\n\r\nStart Menu folder:\r\n "
      "     My Program");
  y += 100;
  auto* bevel = new TBevel(f.get());
  bevel->SetBounds(0, y, 420, 2);
  bevel->SetShape(bsTopLine);
  auto* box = new TBevel(f.get());
  box->SetBounds(8, y + 10, 60, 24);
  auto* panel = new TPanel(f.get());
  panel->SetBounds(80, y + 10, 100, 24);
  panel->SetCaption("Panel");
  auto* white = new TPanel(f.get());
  white->SetBounds(190, y + 10, 100, 24);
  white->SetBevelOuter(bvNone);
  white->SetColor(clWindow);
  white->SetCaption("No bevel");
  auto* paint = new TPaintBox(f.get());
  paint->SetBounds(300, y + 10, 24, 24);
  paint->SetColor(clTeal);
  // Drawing uses the paint box's own coordinates. The first fill takes the control's colour, as
  // the brush is not set until afterwards. The box stands at 300,282, so the checked point 302,284
  // is 2,2 here and teal, while 312,294 is 12,12 and inside the yellow square.
  paint->OnPaint = [](TCanvas& c) {
    c.FillRect({0, 0, 24, 24});
    c.Brush.Color = clYellow;
    c.FillRect({6, 6, 18, 18});
  };
  // Focus changes how a control is painted, so it is set by hand before each picture.
  e1->SetFocus();
  Save(*f, "standard_controls",
       {{415, 5, kFace, "form"},
        {175, 40, kWhite, "edit field"},
        {120, 140, kBlack, "default button frame"},
        {200, 140, kWhite, "button highlight"},
        {150, 219, kNavy, "selected list item"},
        {302, 284, kTeal, "paint box colour"},
        {312, 294, kYellow, "paint box drawing"},
        {195, 286, kWhite, "panel colour"}});
  // The same form is saved a second time with only the focus moved, so the two pictures differ
  // just in the focus marks.
  combo->SetFocus();
  Save(*f, "standard_controls_combo_focused");
}

TEST(Snapshots, Gauges) {
  auto f = Sheet(440, 130);
  const int progress[] = {0, 33, 50, 100};
  for (int i = 0; i < 4; ++i) {
    auto* g = new TNewGauge(f.get());
    // The gauges start at 8, 36, 64 and 92, which leaves 7 pixels between them.
    g->SetBounds(8, 8 + i * 28, 417, 21);
    TFont bold;
    bold.Style = fsBold;
    bold.Color = clBlack;
    g->SetFont(bold);
    g->SetProgress(progress[i]);
  }
  // At 33 percent of 417 pixels the filled part ends near x = 8 + 137 = 145, so 60 lies inside it
  // and 300 well outside.
  Save(*f, "gauge",
       {{20, 18, kWhite, "empty gauge"},
        {60, 46, kNavy, "filled third"},
        {300, 46, kWhite, "empty two thirds"},
        {20, 102, kNavy, "full gauge"},
        {400, 102, kNavy, "full gauge"}});
  auto e = Sheet(200, 40);
  auto* g = new TNewGauge(e.get());
  g->SetBounds(8, 8, 180, 21);
  // The range is now empty, and a share of it would mean dividing by zero. The gauge has to stay
  // unfilled instead.
  g->SetMaxValue(0);
  Save(*e, "gauge_min_equals_max", {{20, 18, kWhite, "nothing filled"}});
}

TEST(Snapshots, CheckListBoxes) {
  auto f = Sheet(440, 180);
  // Both lists get the same items and states, so the pictures side by side differ in the flat
  // style and the focus alone.
  auto make = [&](int x, bool flat) {
    auto* l = new TNewCheckListBox(f.get());
    l->SetBounds(x, 8, 210, 162);
    l->SetFlat(flat);
    const char* names[] = {"Program files", "Help files", "Readme with a rather long description",
                           "Samples", "Fixed component"};
    // The empty size shows a row that has nothing in its right-hand column.
    const char* sizes[] = {"2.4 MB", "512 KB", "12 KB", "", "1.1 MB"};
    for (int i = 0; i < 5; ++i) {
      l->AddItem(names[i]);
      l->SetItemSubItem(i, sizes[i]);
    }
    l->SetChecked(0, true);
    l->SetState(1, cbGrayed);
    l->SetChecked(2, true);
    l->SetChecked(4, true);
    // Ticked first and then disabled, as a component looks that the user may not remove.
    l->SetItemEnabled(4, false);
    l->SetItemIndex(2);
    return l;
  };
  make(8, false)->SetFocus();
  make(224, true);
  // Without a pixel list Save checks only the size; the rest of this picture is left to the eye.
  Save(*f, "check_list_box");
}

TEST(Snapshots, FolderControls) {
  kovo_test::TempMachine machine;
  // The folders must exist before SetDirectory below, since the list shows what is on the
  // machine's drive.
  for (const char* d : {"Program Files/Common Files", "Program Files/My Program/Help",
                        "Program Files/Other", "Windows", "Temp"})
    std::filesystem::create_directories(machine.drive_c() / d);
  auto f = Sheet(430, 260);
  auto* dir_label = new TLabel(f.get());
  // Keeps the label at 300 by 16 whatever path is put into it.
  dir_label->SetAutoSize(false);
  dir_label->SetBounds(8, 8, 300, 16);
  auto* list = new TNewDirectoryListBox(f.get());
  list->SetBounds(8, 28, 413, 137);
  list->SetDirLabel(dir_label);
  list->SetDirectory("C:\\Program Files");
  auto* drives = new TNewDriveComboBox(f.get());
  drives->SetBounds(8, 170, 413, 22);
  drives->SetDirList(list);
  auto* path = new TNewPathLabel(f.get());
  path->SetBounds(8, 200, 200, 16);
  path->SetCaption("C:\\Program Files\\My Program\\Help\\Long manual name.hlp");
  auto* path_off = new TNewPathLabel(f.get());
  path_off->SetBounds(8, 220, 200, 16);
  path_off->SetCaption("C:\\Program Files\\My Program\\Help\\Long manual name.hlp");
  path_off->SetEnabled(false);
  // Just as wide as the other two path labels but with a short path, to compare one that fits with
  // ones that are too long.
  auto* path_full = new TNewPathLabel(f.get());
  path_full->SetBounds(220, 200, 200, 16);
  path_full->SetCaption("C:\\Windows\\readme.txt");
  list->SetFocus();
  Save(*f, "folder_controls");
}

TEST(Snapshots, RichTextAndLabels) {
  auto f = Sheet(440, 300);
  auto* rich = new TRichEditViewer(f.get());
  rich->SetBounds(8, 8, 413, 158);
  rich->SetScrollBars(ssVertical);
  // One text brings together a centred bold heading at \fs24, which is 12 points, a return to the
  // left with \pard, a second font in dark red, a code-page byte, a Unicode character whose "?"
  // must vanish, a bare address and a link field.
  rich->SetRTFText(
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss MS Sans Serif;}{\\f1\\froman Times New Roman;}}"
      "{\\colortbl;\\red128\\green0\\blue0;}"
      "\\qc\\b\\fs24 LICENSE AGREEMENT\\b0\\fs16\\par\\pard\\par "
      "Please read the following {\\i important} terms {\\ul carefully}. Caf\\'e9 \\u8364? "
      "prices.\\par"
      "{\\f1\\cf1 A paragraph in red Times New Roman.}\\par "
      "Visit http://www.example.com/ or "
      "{\\field{\\*\\fldinst{HYPERLINK \"http://example.com/terms\"}}{\\fldrslt the terms}}.\\line "
      "Next line.\\par}");
  auto* plain = new TRichEditViewer(f.get());
  plain->SetBounds(8, 172, 413, 60);
  // The text does not begin with {\rtf1, so the viewer must show the braces and \b as they are.
  plain->SetRTFText("Plain readme text,\r\nshown as it stands: {\\b not bold}.");
  auto* bevel = new TBevel(f.get());
  bevel->SetBounds(0, 270, 440, 2);
  bevel->SetShape(bsTopLine);
  auto* beveled = new TBeveledLabel(f.get());
  // The caption starts 7 pixels above the bevel at 270, so the line meets it at about half its
  // height.
  beveled->SetBounds(0, 263, 0, 0);
  beveled->SetCaption(" Kovo Setup");
  auto* g1 = new TGroupRadioButton(f.get());
  g1->SetBounds(8, 240, 140, 17);
  g1->SetCaption("&Typical");
  g1->SetGroup("Mode");
  g1->SetChecked(true);
  auto* g2 = new TGroupRadioButton(f.get());
  g2->SetBounds(150, 240, 140, 17);
  g2->SetCaption("&Custom");
  g2->SetGroup("Mode");
  auto* g3 = new TGroupRadioButton(f.get());
  g3->SetBounds(290, 240, 140, 17);
  g3->SetCaption("Text on the &left");
  g3->SetAlignment(taLeftJustify);
  // All three buttons sit on the same form, but this one has a group of its own and so stands
  // apart from the "Mode" pair.
  g3->SetGroup("Other");
  Save(*f, "rich_text_and_labels");
}

// A wizard page laid out as the setup's form describes it, to judge the look.
TEST(Snapshots, WizardLikePage) {
  auto f = Sheet(495, 358);
  f->SetCaption("Setup - My Program");
  auto* panel = new TPanel(f.get());
  // At 497 the panel is wider than the form's 495, so its right edge stays out of sight. The two
  // bevels below reach past the edge in the same way.
  panel->SetBounds(0, 0, 497, 58);
  panel->SetBevelOuter(bvNone);
  panel->SetColor(clWindow);
  // The parent is the panel, so positions count from its corner; as that is at 0,0 they equal
  // those on the form.
  auto* name = new TLabel(panel);
  name->SetBounds(24, 10, 405, 13);
  TFont bold;
  bold.Style = fsBold;
  name->SetFont(bold);
  name->SetCaption("Select Components");
  auto* desc = new TLabel(panel);
  desc->SetAutoSize(false);
  desc->SetWordWrap(true);
  desc->SetBounds(40, 26, 389, 29);
  desc->SetCaption("Which components should be installed?");
  auto* bevel1 = new TBevel(f.get());
  bevel1->SetBounds(0, 58, 499, 3);
  bevel1->SetShape(bsTopLine);
  auto* types = new TComboBox(f.get());
  types->SetBounds(40, 76, 413, 21);
  types->AddItem("Full installation");
  types->SetItemIndex(0);
  auto* comps = new TNewCheckListBox(f.get());
  comps->SetBounds(40, 100, 413, 162);
  comps->SetOffset(2);
  const char* items[] = {"Main Files", "Help Files", "Samples"};
  const char* sizes[] = {"2.1 MB", "520 KB", "36 KB"};
  for (int i = 0; i < 3; ++i) {
    comps->AddItem(items[i]);
    comps->SetItemSubItem(i, sizes[i]);
    comps->SetChecked(i, i != 2);
  }
  comps->SetItemEnabled(0, false);
  auto* space = new TLabel(f.get());
  space->SetBounds(40, 268, 413, 16);
  space->SetCaption("Current selection requires at least 2.7 MB of disk space.");
  auto* bevel = new TBevel(f.get());
  bevel->SetBounds(0, 314, 503, 2);
  bevel->SetShape(bsTopLine);
  auto* beveled = new TBeveledLabel(f.get());
  beveled->SetBounds(0, 307, 0, 0);
  beveled->SetCaption(" Kovo Setup");
  const char* captions[] = {"< &Back", "&Next >", "Cancel"};
  // Back ends at 246 + 75 = 321, exactly where Next begins. Next ends at 396, 12 pixels before
  // Cancel, and Cancel ends at 483, 12 pixels before the form's edge.
  const int lefts[] = {246, 321, 408};
  for (int i = 0; i < 3; ++i) {
    auto* b = new TButton(f.get());
    b->SetBounds(lefts[i], 326, 75, 23);
    b->SetCaption(captions[i]);
    b->SetDefault(i == 1);
  }
  comps->SetFocus();
  // The bevel is checked on two neighbouring rows, 58 for its dark line and 59 for the light one
  // below. The point 350,326 is on the top edge of the Next button.
  Save(*f, "wizard_like_page",
       {{480, 5, kWhite, "top panel"},
        {100, 58, kShadow, "bevel shadow"},
        {100, 59, kWhite, "bevel highlight"},
        {350, 326, kBlack, "default button frame"},
        {5, 340, kFace, "form"}});
}

TEST(Snapshots, Pictures) {
  auto f = Sheet(220, 60);
  auto* box = new TPaintBox(f.get());
  box->SetBounds(0, 0, 220, 60);
  box->OnPaint = [](TCanvas& c) {
    c.FillRect({0, 0, 220, 60});
    // Blue is given as the transparent colour, so blue pixels of the picture are left out and the
    // fill beneath shows through. The target is 48 pixels square.
    c.StretchDrawTransparent({4, 4, 52, 52}, DiskImageBitmap(), RGB(0, 0, 255));
    int x = 60;
    // Eight pictures at steps of 19, from x = 60 to 60 + 7 * 19 = 193, all inside the 220 pixels
    // of the box.
    for (TNfcBitmap b : {TNfcBitmap::ClosedFolder, TNfcBitmap::OpenFolder,
                         TNfcBitmap::CurrentFolder, TNfcBitmap::Floppy, TNfcBitmap::Hard,
                         TNfcBitmap::Network, TNfcBitmap::CdRom, TNfcBitmap::Ram}) {
      c.Painter().drawImage(QPoint(x, 20), NfcBitmap(b));
      x += 19;
    }
  };
  Save(*f, "pictures", {{215, 55, kFace, "paint box fill"}});
}

TEST(Snapshots, MessageBox) {
  vcl::SetMessageBoxDialogOffscreen(true);
  QImage shot;
  QTimer timer;
  // ShowMessageBoxDialog does not return until the box is answered, so the picture and the click
  // must come from a timer that fires inside the dialog's own loop.
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Too early: no message box is up yet, and the next tick looks again.
    if (!box) return;
    // Stopped before anything else, so no further tick can grab or click a second time.
    timer.stop();
    shot = kovo_test::Grab(*box);
    // The click closes the box, so the picture has to be taken before it.
    box->button(QMessageBox::No)->click();
  });
  timer.start();
  const int answer = vcl::ShowMessageBoxDialog(
      "Setup is not complete. If you exit now, the program will not be installed.\r\n\r\n"
      "You may run Setup again at another time to complete the installation.\r\n\r\nExit Setup?",
      "Exit Setup", platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2);
  // The switch outlives this test, so it is turned back before the assertions, one of which could
  // leave the function early.
  vcl::SetMessageBoxDialogOffscreen(false);
  EXPECT_EQ(answer, platform::IDNO);
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(kovo_test::PixelColor(shot, 3, shot.height() - 3), kFace);
  EXPECT_TRUE(
      shot.save(QString::fromStdString((kovo_test::SnapshotDir() / "message_box.png").string())));
}

class BackgroundSnapshots : public ::testing::Test {
 protected:
  // The background window takes its look from these globals. They are filled afresh before each
  // test of the fixture, so nothing that earlier tests put into the records shows up in the
  // pictures.
  void SetUp() override {
    SetupHeader = TSetupHeaderRec{};
    SetupFonts = TSetupFontRec{};
    SetupHeader.Options.Include(shWindowVisible);
    SetupHeader.AppName = "My Program";
    SetupHeader.AppFooterText = "Copyright (C) 2026 My Company";
    SetupHeader.BackColor = clBlue;
    SetupHeader.BackColor2 = clBlack;
    SetupMessages.fill("");
    // The title is the only message with a text; %1 is the place for the program's name.
    SetupMessages[msgSetupWindowTitle] = "Setup - %1";
    ApplicationShowMainForm = true;
  }
};

TEST_F(BackgroundSnapshots, GradientsPlainFillAndCaption) {
  {
    // Each form lives in its own block, so it is gone before the header changes and the next
    // picture gets a new form.
    TMainForm form;
    // Band 62 of 0 to 63, RGB(0, 0, 5), reaches the last row; band 63 starts past it.
    Save(form, "background_top_to_bottom",
         {{400, 0, kBlue, "top band"}, {400, form.height() - 1, 0x050000, "band 62"}});
  }
  // The option stays set through the next two pictures and is taken out again before the last one.
  // With it the bands run sideways, so the checks move to the first and last column.
  SetupHeader.Options.Include(shBackColorLeftToRight);
  {
    TMainForm form;
    Save(form, "background_left_to_right",
         {{0, 400, kBlue, "left band"}, {form.width() - 1, 400, 0x050000, "band 62"}});
  }
  // With both colours equal the gradient has no steps to show, and two points far apart must have
  // the same colour.
  SetupHeader.BackColor = SetupHeader.BackColor2 = clTeal;
  {
    TMainForm form;
    Save(form, "background_plain", {{400, 400, kTeal, "fill"}, {5, 5, kTeal, "fill"}});
  }
  SetupHeader.BackColor = clBlue;
  SetupHeader.BackColor2 = clBlack;
  SetupHeader.Options.Exclude(shBackColorLeftToRight);
  // With name and footer both empty, the last picture should show the top-to-bottom gradient and
  // no text on it.
  SetupHeader.AppName.clear();
  SetupHeader.AppFooterText.clear();
  {
    TMainForm form;
    Save(form, "background_without_caption");
  }
}

}  // namespace
