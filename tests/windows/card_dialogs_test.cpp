// The card dialogs of the Windows window program, each driven through its
// controls by an operator thread (dialog_operator.h) on the built-in bench
// or on a card with a fake EEPROM, checking what the plain classes received
// and what the controls show.
#include <windows.h>
// (commctrl.h needs windows.h before it)
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/card_settings.h"
#include "app/dialog_message.h"
#include "app/dialog_test_card.h"
#include "app/echo_server_dialog.h"
#include "app/flash_viewer.h"
#include "app/main_dialog.h"
#include "app/registers_dialog.h"
#include "app/results_log.h"
#include "app/send_recv_dialog.h"
#include "cards/pci_card.h"
#include "dialog_operator.h"
#include "pci/card_detection.h"
#include "pci/pci_system.h"
#include "platform/backend_choice.h"
#include "wingui/card_settings_ids.h"
#include "wingui/dialog_windows.h"
#include "wingui/dialogs.h"
#include "wingui/echo_server_ids.h"
#include "wingui/eeprom_ids.h"
#include "wingui/flash_viewer_ids.h"
#include "wingui/list_view.h"
#include "wingui/port_select_ids.h"
#include "wingui/registers_ids.h"
#include "wingui/send_recv_ids.h"
#include "wingui/text.h"

namespace {

using Op = DialogOperator;

// The built-in bench with its boards' EEPROMs kept in a folder of the test's
// own, the R83 at 0:3 current.
class BenchDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from the boards' factory images.
    const std::string state = std::string("state-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    CreateDirectoryA(state.c_str(), nullptr);
    _putenv_s("ORVDIAG_STATE_DIR", state.c_str());
    // As after the Startup Parameters' OK with automatic detection.
    cardDetection = kDetectAutomatic;
    system = OpenBackend("");
    system->SelectDevice(0, 3);
    card = system->card;
    ASSERT_NE(card, nullptr);
    ASSERT_STREQ(card->Name(), "R83");
  }

  std::unique_ptr<PCI_System> system;
  PCI_Card* card = nullptr;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string ListBoxLine(HWND dialog, int id, int index) {
  const HWND list = GetDlgItem(dialog, id);
  const auto length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return wingui::Narrow(text);
}

int ListBoxCount(HWND dialog, int id) {
  return static_cast<int>(SendDlgItemMessageW(dialog, id, LB_GETCOUNT, 0, 0));
}

std::string ComboText(HWND dialog, int id) {
  const HWND box = GetDlgItem(dialog, id);
  const auto index = SendMessageW(box, CB_GETCURSEL, 0, 0);
  if (index < 0) return {};
  std::wstring text(static_cast<size_t>(SendMessageW(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0)) + 1, L'\0');
  SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(text.size() - 1);
  return wingui::Narrow(text);
}

// ---- Port Select ----

TEST(PortSelectWindow, NoButtonIsPressedAtFirstAndTheLastClickedPortIsChosen) {
  struct Case {
    int initial;
    std::vector<int> clicks;
    int chosen;
  };
  for (const Case& c : {Case{2, {}, 2}, Case{0, {IDC_PORT_4, IDC_PORT_1}, 0}, Case{1, {IDC_PORT_3}, 2}}) {
    int chosen = -1;
    RunWithOperator([&] { chosen = wingui::ChoosePort(nullptr, c.initial); },
                    [&](Op& person) {
                      const HWND dialog = person.WaitForDialog("Port Select");
                      ASSERT_NE(dialog, nullptr);
                      for (int id = IDC_PORT_1; id <= IDC_PORT_4; ++id) EXPECT_FALSE(Op::Checked(dialog, id));
                      for (int id : c.clicks) Op::Click(dialog, id);
                      if (!c.clicks.empty()) {
                        for (int id = IDC_PORT_1; id <= IDC_PORT_4; ++id)
                          EXPECT_EQ(Op::Checked(dialog, id), id == c.clicks.back()) << id;
                      }
                      Op::Click(dialog, IDOK);
                    });
    EXPECT_EQ(chosen, c.chosen) << "initial " << c.initial;
  }
}

// ---- Card Settings ----

TEST_F(BenchDialogs, CardSettingsShowsTheEepromsTextsWithAddressesAndIdsInCapitals) {
  CardSettings form(*card);
  form.Open();
  RunWithOperator([&] { wingui::ShowCardSettingsDialog(nullptr, *card); },
                  [&](Op& person) {
                    const HWND dialog = person.WaitForDialog("Card  Settings");
                    ASSERT_NE(dialog, nullptr);
                    int id = IDC_CARD_SETTINGS_FIRST_FIELD;
                    for (const CardSettings::Field& field : form.Fields()) {
                      std::string shown = field.text;
                      if (field.upperCase) std::transform(shown.begin(), shown.end(), shown.begin(), ::toupper);
                      EXPECT_EQ(Op::Text(dialog, id++), shown) << field.label;
                    }
                    EXPECT_EQ(Op::Text(dialog, IDC_CARD_SETTINGS_MAC_ADDRESS), "02:13:D8:00:03:00");
                    EXPECT_EQ(Op::Text(dialog, IDC_CARD_SETTINGS_ADAPTER_TYPE), "HP-UX");
                    EXPECT_EQ(Op::Text(dialog, IDC_CARD_SETTINGS_VIRTUAL_ADDRESS), "XX:XX:XX:XX:XX:XX");
                    EXPECT_EQ(Op::Text(dialog, IDC_CARD_SETTINGS_PROGRAM_DATE), "6/14/2002");
                    Op::Click(dialog, IDOK);
                  });
}

TEST(CardSettingsWindow, ACardOfSeveralPortsAsksForThePortFirstAndShowsThatPortsVirtualAddress) {
  DialogTestCard card;
  card.ports = 2;
  card.words[53] = 0x0211;
  card.words[54] = 0x2233;
  card.words[55] = 0x4455;
  RunWithOperator([&] { wingui::ShowCardSettingsDialog(nullptr, card); },
                  [&](Op& person) {
                    const HWND ports = person.WaitForDialog("Port Select");
                    ASSERT_NE(ports, nullptr);
                    Op::Click(ports, IDC_PORT_2);
                    Op::Click(ports, IDOK);
                    const HWND dialog = person.WaitForDialog("Card  Settings");
                    ASSERT_NE(dialog, nullptr);
                    EXPECT_EQ(Op::Text(dialog, IDC_CARD_SETTINGS_VIRTUAL_ADDRESS), "02:11:22:33:44:55");
                    Op::Click(dialog, IDOK);
                  });
  EXPECT_EQ(card.setPortCalls, std::vector<int>{1});
}

// ---- EEPROM Contents ----

TEST_F(BenchDialogs, EepromShowsTheFieldsAndAdvancedListsTheWordsWithTheOperatorFieldsDisabled) {
  ResultsLog log("wingui-results.txt");
  MainDialog main(*system, log);
  RunWithOperator([&] { wingui::ShowEepromDialog(nullptr, main, *card); },
                  [&](Op& person) {
                    const HWND dialog = person.WaitForDialog("EEPROM Contents");
                    ASSERT_NE(dialog, nullptr);
                    EXPECT_EQ(Op::Text(dialog, IDC_EEPROM_ETHERNET_ADDRESS), "02:13:d8:00:03:00");
                    EXPECT_EQ(Op::Text(dialog, IDC_EEPROM_MONTH) + "/" + Op::Text(dialog, IDC_EEPROM_DAY) + "/" +
                                  Op::Text(dialog, IDC_EEPROM_YEAR),
                              "6/14/2002");
                    EXPECT_EQ(Op::Text(dialog, IDC_EEPROM_SUBSYSTEM_VENDOR_ID), "13d8");
                    EXPECT_EQ(Op::Text(dialog, IDC_EEPROM_SUBSYSTEM_ID), "0430");
                    EXPECT_EQ(Op::Text(dialog, IDC_EEPROM_BOARD_ID), "0400");
                    EXPECT_EQ(ComboText(dialog, IDC_EEPROM_ADAPTER_TYPE), "HP-UX");
                    EXPECT_EQ(ComboText(dialog, IDC_EEPROM_CONNECTION_TYPE), "Auto Negotiate");
                    EXPECT_FALSE(Op::Enabled(dialog, IDC_EEPROM_VIRTUAL_ADDRESS)) << "port 0 has no virtual address";
                    // Collapsed: the list lies below the window's bottom edge.
                    RECT window, list;
                    GetWindowRect(dialog, &window);
                    GetWindowRect(Op::Control(dialog, IDC_EEPROM_WORDS), &list);
                    EXPECT_GE(list.top, window.bottom);

                    Op::Click(dialog, IDC_EEPROM_ADVANCED);
                    GetWindowRect(dialog, &window);
                    EXPECT_LE(list.bottom, window.bottom) << "expanded, the list is in view";
                    const HWND words = Op::Control(dialog, IDC_EEPROM_WORDS);
                    EXPECT_EQ(SendMessageW(words, LVM_GETITEMCOUNT, 0, 0), 64);
                    EXPECT_EQ(wingui::ListCell(words, 0x2a, 0), "2a");
                    EXPECT_EQ(wingui::ListCell(words, 0x2a, 1), "Ether Address Word 0");
                    EXPECT_EQ(wingui::ListCell(words, 0x2a, 2), "0x0213");
                    EXPECT_EQ(wingui::ListCell(words, 12, 1), "");
                    EXPECT_EQ(wingui::ListCell(words, 13, 1), "IEEE Nework Address part 2 + Num Controllers");
                    EXPECT_EQ(wingui::ListCell(words, 0x3f, 2), "0x6f28");
                    for (int id : {IDC_EEPROM_ETHERNET_ADDRESS, IDC_EEPROM_MONTH, IDC_EEPROM_DAY, IDC_EEPROM_YEAR,
                                   IDC_EEPROM_BOARD_ID, IDC_EEPROM_SUBSYSTEM_VENDOR_ID, IDC_EEPROM_SUBSYSTEM_ID,
                                   IDC_EEPROM_ADAPTER_TYPE, IDC_EEPROM_CONNECTION_TYPE})
                      EXPECT_FALSE(Op::Enabled(dialog, id)) << id;
                    EXPECT_TRUE(Op::Enabled(dialog, IDOK));
                    Op::Click(dialog, IDCANCEL);
                  });
  EXPECT_TRUE(log.Lines().empty()) << "Cancel writes nothing";
}

TEST_F(BenchDialogs, EepromOkRefusesABadAddressThenProgramsWhatTheFieldsShowAndLogsIt) {
  ResultsLog log("wingui-results.txt");
  MainDialog main(*system, log);
  std::vector<DialogMessage> boxes;
  RunWithOperator([&] { wingui::ShowEepromDialog(nullptr, main, *card); },
                  [&](Op& person) {
                    const HWND dialog = person.WaitForDialog("EEPROM Contents");
                    ASSERT_NE(dialog, nullptr);
                    Op::Type(dialog, IDC_EEPROM_ETHERNET_ADDRESS, "02:13:d8:00:03");
                    Op::Click(dialog, IDOK);
                    ASSERT_NE(person.WaitForDialog("EEPROM Contents", 0), nullptr) << "stays open";
                    // A multicast address needs a Yes; No leaves it unwritten.
                    Op::Type(dialog, IDC_EEPROM_ETHERNET_ADDRESS, "03:13:d8:00:03:42");
                    Op::Click(dialog, IDOK);
                    ASSERT_NE(person.WaitForDialog("EEPROM Contents", 0), nullptr) << "stays open";

                    Op::Type(dialog, IDC_EEPROM_ETHERNET_ADDRESS, "02:13:d8:00:03:42");
                    Op::Type(dialog, IDC_EEPROM_MONTH, "12");
                    Op::Type(dialog, IDC_EEPROM_DAY, "31");
                    Op::Type(dialog, IDC_EEPROM_YEAR, "2002");
                    SendDlgItemMessageW(dialog, IDC_EEPROM_ADAPTER_TYPE, CB_SETCURSEL, 5, 0);  // "Windows NT"
                    Op::Click(dialog, IDC_EEPROM_ADVANCED);  // OK still programs what the fields show
                    Op::Click(dialog, IDOK);
                    EXPECT_TRUE(person.WaitUntilGone("EEPROM Contents"));
                  },
                  &boxes);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], (DialogMessage{"Ethernet MAC address must be of the form XX:XX:XX:XX:XX:XX.",
                                     "EEPROM Programming"}));
  EXPECT_EQ(boxes[1].caption, "EEPROM Programming");
  EXPECT_TRUE(Contains(boxes[1].text, "03:13:d8:00:03:42 is a multicast address")) << boxes[1].text;
  EXPECT_EQ(card->MacAddress().Format(), "02:13:d8:00:03:42");
  EXPECT_EQ(card->ReadEeprom(45), 0x199F);
  EXPECT_EQ(card->ReadEeprom(52), 0x0055);
  const auto& lines = log.Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return Contains(line, "Bus=00 Dev=03 EEPROM programmed with 02:13:d8:00:03:42: all 64 words read back as written");
  }));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return Contains(line, "EEPROM image before programming: ") && Contains(line, "eeprom-backup-0213d8000342-");
  }));
}

// ---- Registers ----

TEST_F(BenchDialogs, RegistersListsTheChosenSetAndSetWritesTheSelectedRow) {
  std::vector<DialogMessage> boxes;
  RunWithOperator([&] { wingui::ShowRegistersDialog(nullptr, *card); },
                  [&](Op& person) {
                    const HWND dialog = person.WaitForDialog("Registers");
                    ASSERT_NE(dialog, nullptr);
                    EXPECT_EQ(ComboText(dialog, IDC_REGISTERS_SET_CHOOSER), "PCI Configuration");
                    const HWND list = Op::Control(dialog, IDC_REGISTERS_LIST);
                    EXPECT_EQ(wingui::ListCell(list, 0, 2), "00191011") << "the ID dword";
                    // Choosing a set, as a click in the drop-down does; no register
                    // name of any set is cut off.
                    const HWND chooser = Op::Control(dialog, IDC_REGISTERS_SET_CHOOSER);
                    const auto choose = [&](int set) {
                      SendMessageW(chooser, CB_SETCURSEL, static_cast<WPARAM>(set), 0);
                      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_REGISTERS_SET_CHOOSER, CBN_SELCHANGE),
                                   reinterpret_cast<LPARAM>(chooser));
                    };
                    const int sets = static_cast<int>(SendMessageW(chooser, CB_GETCOUNT, 0, 0));
                    EXPECT_EQ(sets, 4);
                    for (int set = 0; set < sets; ++set) {
                      choose(set);
                      const int nameColumn = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
                      const int rowCount = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
                      for (int row = 0; row < rowCount; ++row)
                        EXPECT_LT(wingui::ListTextWidth(list, wingui::ListCell(list, row, 0)), nameColumn)
                            << ComboText(dialog, IDC_REGISTERS_SET_CHOOSER) << " row " << row;
                    }
                    choose(3);  // the EEPROM words
                    EXPECT_EQ(ComboText(dialog, IDC_REGISTERS_SET_CHOOSER), "Serial EEPROM");
                    // Only the named words are listed, each at its own address.
                    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
                    ASSERT_GT(rows, 20);
                    ASSERT_LT(rows, 64);
                    int dateRow = -1;
                    for (int row = 0; row < rows; ++row)
                      if (wingui::ListCell(list, row, 1) == "2D") dateRow = row;
                    ASSERT_GE(dateRow, 0);
                    EXPECT_EQ(wingui::ListCell(list, dateRow, 0), "Orvane Program Date");
                    EXPECT_EQ(wingui::ListCell(list, dateRow, 2), "18CE");

                    Op::Type(dialog, IDC_REGISTERS_VALUE, "beef");
                    Op::Click(dialog, IDC_REGISTERS_SET);  // no row selected: nothing is written
                    EXPECT_EQ(Op::Text(dialog, IDC_REGISTERS_VALUE), "beef");
                    LVITEMW item{};
                    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
                    item.state = LVIS_SELECTED | LVIS_FOCUSED;
                    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(dateRow), reinterpret_cast<LPARAM>(&item));
                    Op::Type(dialog, IDC_REGISTERS_VALUE, "zz");
                    Op::Click(dialog, IDC_REGISTERS_SET);
                    EXPECT_EQ(Op::Text(dialog, IDC_REGISTERS_VALUE), "zz") << "a refused value stays";
                    Op::Type(dialog, IDC_REGISTERS_VALUE, "199f");
                    Op::Click(dialog, IDC_REGISTERS_SET);
                    EXPECT_EQ(Op::Text(dialog, IDC_REGISTERS_VALUE), "");
                    EXPECT_EQ(wingui::ListCell(list, dateRow, 2), "199F") << "read back";
                    Op::Click(dialog, IDOK);
                  },
                  &boxes);
  EXPECT_EQ(card->ReadEeprom(0x2d), 0x199F);
  EXPECT_EQ(boxes, (std::vector<DialogMessage>{{RegistersDialog::kNotHexMessage, "Registers"}}));
}

// ---- Flash Memory Viewer ----

TEST_F(BenchDialogs, FlashViewerPagesWrapsAndFollowsTheTypedAddress) {
  FlashViewer viewer(*system);
  viewer.Open();
  RunWithOperator([&] { wingui::ShowFlashViewerDialog(nullptr, viewer); },
                  [&](Op& person) {
                    const HWND dialog = person.WaitForDialog("Flash Memory Viewer");
                    ASSERT_NE(dialog, nullptr);
                    ASSERT_EQ(ListBoxCount(dialog, IDC_FLASH_DUMP), 16);
                    EXPECT_EQ(ListBoxLine(dialog, IDC_FLASH_DUMP, 0),
                              "000000: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
                    EXPECT_EQ(Op::Text(dialog, IDC_FLASH_ADDRESS), "000000");
                    // The whole page is in view, its last line included.
                    RECT lastLine, client;
                    SendDlgItemMessageW(dialog, IDC_FLASH_DUMP, LB_GETITEMRECT, 15, reinterpret_cast<LPARAM>(&lastLine));
                    GetClientRect(Op::Control(dialog, IDC_FLASH_DUMP), &client);
                    EXPECT_LE(lastLine.bottom, client.bottom);
                    Op::Click(dialog, IDC_FLASH_NEXT);
                    Op::Click(dialog, IDC_FLASH_NEXT);
                    Op::Click(dialog, IDC_FLASH_PREVIOUS);
                    EXPECT_TRUE(Contains(ListBoxLine(dialog, IDC_FLASH_DUMP, 0), "000100:"));
                    EXPECT_TRUE(Contains(ListBoxLine(dialog, IDC_FLASH_DUMP, 15), "0001F0:"));
                    EXPECT_EQ(Op::Text(dialog, IDC_FLASH_ADDRESS), "000100");
                    Op::Click(dialog, IDC_FLASH_PREVIOUS);
                    Op::Click(dialog, IDC_FLASH_PREVIOUS);
                    EXPECT_EQ(Op::Text(dialog, IDC_FLASH_ADDRESS), "FFFFFF00");

                    Op::Type(dialog, IDC_FLASH_ADDRESS, "2");
                    EXPECT_TRUE(Contains(ListBoxLine(dialog, IDC_FLASH_DUMP, 0), "000002:"));
                    Op::Type(dialog, IDC_FLASH_ADDRESS, "20");
                    EXPECT_TRUE(Contains(ListBoxLine(dialog, IDC_FLASH_DUMP, 0), "000020:"));
                    EXPECT_EQ(Op::Text(dialog, IDC_FLASH_ADDRESS), "20") << "the operator's text stays";
                    Op::Type(dialog, IDC_FLASH_ADDRESS, "");
                    EXPECT_TRUE(Contains(ListBoxLine(dialog, IDC_FLASH_DUMP, 0), "000020:")) << "nothing to go to";
                    Op::Click(dialog, IDC_FLASH_PROGRAM);
                    EXPECT_TRUE(Contains(ListBoxLine(dialog, IDC_FLASH_DUMP, 0), "000020:"));
                    Op::Click(dialog, IDCANCEL);
                  });
  EXPECT_EQ(viewer.PageAddress(), 0x20u);
}

// ---- Echo Server ----

TEST_F(BenchDialogs, EchoServerShowsTheCardsAddressWhileItRunsAndDoneClosesTheEngine) {
  EchoServerDialog form(card);
  ASSERT_TRUE(form.Open());
  RunWithOperator([&] { wingui::RunEchoServerWindow(nullptr, form); },
                  [&](Op& person) {
                    const HWND dialog = person.WaitForDialog("Echo Server");
                    ASSERT_NE(dialog, nullptr);
                    EXPECT_TRUE(Op::WaitUntil([&] { return Op::Text(dialog, IDC_ECHO_SERVER_ADDRESS) == "02:13:d8:00:03:00"; }));
                    EXPECT_EQ(Op::Text(dialog, IDC_ECHO_SERVER_PACKETS), "0");
                    EXPECT_EQ(Op::Text(dialog, IDC_ECHO_SERVER_BYTES), "0");
                    EXPECT_EQ(Op::Text(dialog, IDC_ECHO_SERVER_THROUGHPUT), "0");
                    Op::Click(dialog, IDOK);
                  });
  EXPECT_FALSE(form.Server().IsRunning());
  EXPECT_EQ(form.EndCode(), EchoServerDialog::kEndDone);
}

TEST(EchoServerWindow, AnEngineThatCannotStartShowsWhyAndNoDialog) {
  DialogTestCard card;  // it has no packet engine
  std::vector<DialogMessage> boxes;
  RunWithOperator([&] { wingui::ShowEchoServerDialog(nullptr, card); }, [](Op&) {}, &boxes);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "EEProm error");
}

// ---- Send/Receive Packets ----

TEST_F(BenchDialogs, SendReceiveSendsCountListsTheEchoesRunsContinuousUntilStopAndViewsAPacket) {
  SendRecvDialog form(*card);
  ASSERT_TRUE(form.Open());
  std::vector<DialogMessage> boxes;
  RunWithOperator([&] { wingui::RunSendRecvWindow(nullptr, form); },
                  [&](Op& person) {
                    const HWND dialog = person.WaitForDialog("Send/Receive Packets");
                    ASSERT_NE(dialog, nullptr);
                    EXPECT_EQ(Op::Text(dialog, IDC_SEND_DESTINATION), "00:00:00:00:00:00");
                    EXPECT_EQ(Op::Text(dialog, IDC_SEND_SOURCE), "02:13:d8:00:03:00");
                    EXPECT_EQ(Op::Text(dialog, IDC_SEND_PACKET_SIZE), "46");
                    EXPECT_TRUE(Op::Checked(dialog, IDC_SEND_INCREMENTING));
                    EXPECT_FALSE(Op::Enabled(dialog, IDC_SEND_STOP));

                    // Leaving a bad address for another field says so.
                    Op::Type(dialog, IDC_SEND_DESTINATION, "00:11:22");
                    Op::Focus(dialog, IDC_SEND_SOURCE);
                    Op::WaitUntil([&] { return !boxes.empty(); }, 5000);

                    Op::Type(dialog, IDC_SEND_DESTINATION, "02:00:00:00:00:ee");
                    Op::Type(dialog, IDC_SEND_PACKET_SIZE, "100");
                    Op::Type(dialog, IDC_SEND_COUNT, "25");
                    Op::Click(dialog, IDC_SEND_SEND_COUNT);
                    ASSERT_TRUE(Op::WaitUntil([&] { return ListBoxCount(dialog, IDC_SEND_RECEIVED) == 25; }));
                    EXPECT_TRUE(Contains(ListBoxLine(dialog, IDC_SEND_RECEIVED, 0),
                                         "02:00:00:00:00:ee  02:13:d8:00:03:00  88B5   114"))
                        << ListBoxLine(dialog, IDC_SEND_RECEIVED, 0);
                    EXPECT_TRUE(Op::WaitUntil([&] { return Op::Text(dialog, IDC_SEND_SENT_COUNT) == "Sent: 25 frames, 2850 bytes"; }));

                    SendDlgItemMessageW(dialog, IDC_SEND_RECEIVED, LB_SETCURSEL, 0, 0);
                    Op::ClickLater(dialog, IDC_SEND_VIEW_PACKET);
                    const HWND view = person.WaitForDialog("View Packet");
                    ASSERT_NE(view, nullptr);
                    EXPECT_TRUE(Contains(Op::Text(view, IDC_VIEW_PACKET_DUMP),
                                         "0000: 02 13 D8 00 03 00 02 00 00 00 00 EE 88 B5 00 01\r\n"));
                    Op::Click(view, IDOK);
                    EXPECT_TRUE(person.WaitUntilGone("View Packet"));

                    Op::Click(dialog, IDC_SEND_CLEAR_LIST);
                    EXPECT_EQ(ListBoxCount(dialog, IDC_SEND_RECEIVED), 0);
                    Op::Click(dialog, IDC_SEND_CONTINUOUS);
                    EXPECT_TRUE(Op::WaitUntil([&] { return Op::Enabled(dialog, IDC_SEND_STOP); }));
                    EXPECT_TRUE(Op::WaitUntil([&] { return ListBoxCount(dialog, IDC_SEND_RECEIVED) > 100; }))
                        << "the list fills while the window answers";
                    EXPECT_TRUE(Op::WaitUntil([&] { return Op::Text(dialog, IDC_SEND_THROUGHPUT) != "0.00"; }))
                        << "the throughput is kept current";
                    Op::Click(dialog, IDC_SEND_STOP);
                    EXPECT_TRUE(Op::WaitUntil([&] { return !Op::Enabled(dialog, IDC_SEND_STOP); }));
                    Op::Click(dialog, IDOK);
                  },
                  &boxes);
  EXPECT_FALSE(form.Sending());
  const uint64_t sent = form.framesSent;
  EXPECT_GT(sent, 125u);
  form.Poll(20000);
  EXPECT_EQ(form.framesSent, sent) << "nothing is sent after Stop";
  form.Close();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0], (DialogMessage{SendRecvDialog::kAddressError, SendRecvDialog::kErrorCaption}));
}

}  // namespace
