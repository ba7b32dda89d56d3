// quorvan_samples FOLDER: writes the sample tables CUSTOMER.DBF, ORDERS.DBF (with
// its empty memo file ORDERS.DBT) and PARTS.DBF into FOLDER (made when missing),
// the same bytes on every run but for the header dates. Each has a field NOTES
// (of characters, or in ORDERS.DBF a memo field), so that one command line
// runs over all of them, as the README's examples do. Silent on success; an
// error and status 1 on failure, status 2 for bad usage.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/dbf/convert.hpp"
#include "tools/table_writer.hpp"

namespace {

using rt::Value;
using rt::dbf::FieldSpec;
using rt::dbf::TableWriter;

// A fixed pseudo-random sequence (SplitMix64), so every run writes the same.
class Dice {
 public:
  // Equal seeds replay equal sequences. Each table has its own Dice, so an extra draw for one
  // table does not shift the draws of the others.
  explicit Dice(std::uint64_t seed) : state_(seed) {}
  // The state only moves on by a fixed step, and the mixing works on a copy. Unsigned arithmetic
  // wraps at 64 bits by definition, so the results do not depend on the platform.
  std::uint64_t next() {
    std::uint64_t z = state_ += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // n must be above 0: a remainder by 0 is undefined, and a negative n would convert to a huge
  // divisor.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }  // 0 .. n-1
  // Both ends can come up: between(10, 49) is 10 + below(40), so 10 to 49.
  int between(int low, int high) { return low + below(high - low + 1); }
  // below(100) gives 0 to 99, so chance(3) holds for 0, 1 and 2. One draw is used up whatever the
  // percent.
  bool chance(int percent) { return below(100) < percent; }
  // N is deduced from the array, so a list can grow with no count to update, but a new length
  // changes which entries the same draws select.
  template <typename T, std::size_t N>
  const T& pick(const T (&from)[N]) {
    return from[below(static_cast<int>(N))];
  }

 private:
  std::uint64_t state_;
};

// The longest full name is 8 + 1 + 9 = 18 characters, within the 30 of NAME and CUSTNAME.
constexpr std::string_view first_names[] = {
    "Margaret", "Arthur", "Eleanor", "Walter", "Dorothy", "Harold", "Irene", "Frank", "Edith",  "Leonard",
    "Agnes",    "Victor", "Beatrix", "Cecil",  "Florence", "Hugo",  "Ivy",   "Norman", "Olive", "Stanley"};
constexpr std::string_view last_names[] = {
    "Holloway", "Pembridge", "Ashworth", "Carrick", "Fenwick", "Garside", "Hartley", "Kettering",
    "Lambourne", "Marlow",   "Nettleton", "Oakley", "Prescott", "Radcliffe", "Sallow", "Thornbury",
    "Underhill", "Wexford",  "Yardley",  "Brompton"};
constexpr std::string_view street_names[] = {"Mill", "Church", "Station", "Victoria", "Albert", "Park",
                                             "Queen", "King", "Bridge", "Chapel",  "Market", "Orchard",
                                             "Water", "North", "Castle", "Spring"};
// "Street" fills three of the nine places, so about a third of the addresses get it.
constexpr std::string_view street_kinds[] = {"Street", "Street", "Street", "Road", "Lane",
                                             "Avenue", "Close",  "Way",    "Row"};
constexpr std::string_view cities[] = {"Bradford", "Chester", "Durham",  "Exeter",   "Gloucester",
                                       "Hereford", "Ipswich", "Kendal",  "Lincoln",  "Norwich",
                                       "Preston",  "Reading", "Salford", "Truro",    "Worcester"};
// Notes of one line; "\r\n" joins two of them into a note of two lines.
constexpr std::string_view note_lines[] = {
    "Pays on time.",          "Call before delivery.", "Gate code 4471.",        "Prefers invoices by post.",
    "Closed on Wednesdays.",  "Ask for the manager.",  "Deliver to the rear.",   "Account on hold.",
    "Discount 5 per cent.",   "New contact since May.", "Use the side entrance.", "Statement monthly."};
// Orders and parts share this list, so an ITEM matches a DESC exactly. The position sets the part
// number: an entry inserted in the middle renumbers those after it.
constexpr std::string_view items[] = {"Brass hinge, pair", "Oak shelf 90 cm", "Wall bracket",  "Door knob, black",
                                      "Hook rail 5 hooks", "Cabinet handle",  "Pine board 2 m", "Wood screws 100",
                                      "Coat peg",          "Letter plate",    "Sash lock",      "Tower bolt"};

std::string text(std::string_view s) { return std::string(s); }

// Both years count in full. For 1994 to 1995 the span is 730 days, so the offset runs from 0 to
// 729, and 729 is 31 December 1995.
Value day_between(Dice& dice, int first_year, int last_year) {
  std::int32_t from = rt::dbf::julian_day(first_year, 1, 1);
  std::int32_t to = rt::dbf::julian_day(last_year, 12, 31);
  return Value(rt::Date{from + dice.below(to - from + 1)});
}

// Whole cents are drawn and then divided by 100.0, not 100, which would drop the cents: 8999
// becomes 89.99.
Value money(Dice& dice, int low_cents, int high_cents) {
  return Value(dice.between(low_cents, high_cents) / 100.0);
}

// The dice are thrown one statement at a time: the operands of + and the
// arguments of a call are evaluated in no fixed order.
std::string street(Dice& dice) {
  std::string number = std::to_string(dice.between(1, 240));
  std::string name = text(dice.pick(street_names));
  return number + " " + name + " " + text(dice.pick(street_kinds));
}

// Values 4 and 5 both reach the default, so a third of the notes are one plain line and a sixth
// are empty. Two lines always fit NOTES: the longest is 25 characters, and 25 + 2 + 25 = 52.
std::string note(Dice& dice) {
  switch (dice.below(6)) {
    case 0:
      return {};
    case 1: {  // two lines
      std::string first = text(dice.pick(note_lines));
      return first + "\r\n" + text(dice.pick(note_lines));
    }
    case 2: {  // three lines, when they fit the 60 bytes of NOTES
      std::string first = text(dice.pick(note_lines));
      std::string two = first + "\r\n" + text(dice.pick(note_lines));
      std::string third = text(dice.pick(note_lines));
      // The third line is drawn before this test, so the number of draws does not depend on the
      // fit. Lines of 13, 16 and 18 give 31 + 2 + 18 = 51 and stay; three of 25 give 79 and the
      // third is dropped.
      return two.size() + 2 + third.size() <= 60 ? two + "\r\n" + third : two;
    }
    case 3: {
      std::string from = text(dice.pick(street_names));
      return "Moved from " + from + " Street in " + std::to_string(dice.between(1986, 1995)) + ".";
    }
    default:
      return text(dice.pick(note_lines));
  }
}

// CUSTOMER.DBF: 300 customers. Many addresses and some notes hold "Street";
// some notes are of two or three lines (CR LF); a few records are deleted.
std::vector<std::string> write_customers(const std::string& folder) {
  // The writer fills a temporary file, so an existing CUSTOMER.DBF stays untouched until finish()
  // renames the new one over it.
  TableWriter table(folder + "/CUSTOMER.DBF", {{"NAME", 'C', 30},
                                               {"STREET", 'C', 30},
                                               {"CITY", 'C', 20},
                                               {"NOTES", 'C', 60},
                                               {"BALANCE", 'N', 10, 2},
                                               {"SINCE", 'D', 8},
                                               {"ACTIVE", 'L', 1}});
  Dice dice(1989);
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    std::string first = text(dice.pick(first_names));
    std::string name = first + " " + text(dice.pick(last_names));
    // Names are kept even when the record is then marked deleted, and may repeat, so an order's
    // CUSTNAME need not identify a single live customer.
    names.push_back(name);
    // A braced list is evaluated in order, left to right.
    std::vector<Value> values{name,
                              street(dice),
                              text(dice.pick(cities)),
                              note(dice),
                              money(dice, -50000, 999999),
                              day_between(dice, 1982, 1995),
                              dice.chance(85)};
    table.append(values, dice.chance(3));
  }
  // Without this call the writer's destructor would remove the temporary file and no table would
  // appear.
  table.finish();
  return names;
}

// ORDERS.DBF: 200 orders of those customers; NOTES, a memo field, is blank
// (the writer puts an empty memo file ORDERS.DBT beside the table).
void write_orders(const std::string& folder, const std::vector<std::string>& customers) {
  TableWriter table(folder + "/ORDERS.DBF", {{"ORDERNO", 'N', 6},
                                             {"CUSTNAME", 'C', 30},
                                             {"ITEM", 'C', 25},
                                             {"QTY", 'N', 5},
                                             {"PRICE", 'N', 8, 2},
                                             {"ORDERED", 'D', 8},
                                             {"PAID", 'L', 1},
                                             {"NOTES", 'M', 10}});
  Dice dice(1994);
  for (int i = 0; i < 200; ++i) {
    std::size_t who = static_cast<std::size_t>(dice.below(static_cast<int>(customers.size())));
    const std::string& customer = customers.at(who);
    std::vector<Value> values{10001 + i,
                              customer,
                              text(dice.pick(items)),
                              dice.between(1, 40),
                              money(dice, 45, 8999),
                              day_between(dice, 1994, 1995),
                              dice.chance(70),
                              Value()};  // NOTES
    table.append(values, dice.chance(2));
  }
  table.finish();
}

// PARTS.DBF: a dozen parts, the bins they are kept in, and where some come from.
void write_parts(const std::string& folder) {
  TableWriter table(folder + "/PARTS.DBF",
                    {{"PARTNO", 'C', 8}, {"DESC", 'C', 30}, {"BIN", 'C', 6}, {"NOTES", 'C', 40}});
  Dice dice(2002);
  for (std::size_t i = 0; i < std::size(items); ++i) {
    std::string aisle(1, static_cast<char>('A' + dice.below(4)));
    std::string rack = std::to_string(dice.between(10, 49));
    std::string bin = aisle + "-" + rack + "-" + std::to_string(dice.between(1, 6));
    std::string notes = dice.chance(50) ? "From the " + text(dice.pick(street_names)) + " Street depot." : "";
    table.append({"HW-" + std::to_string(1001 + i * 7), text(items[i]), bin, notes});
  }
  table.finish();
}

const char* const usage =
    "usage: quorvan_samples [--] FOLDER\n"
    "Writes the sample tables CUSTOMER.DBF, ORDERS.DBF (and its memo file\n"
    "ORDERS.DBT) and PARTS.DBF into FOLDER, which is made when missing.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> operands;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_end || arg.empty() || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "quorvan_samples: unknown option %s (a FOLDER that begins with - goes after --)\n%s",
                   arg.c_str(), usage);
      return 2;
    }
  }
  if (operands.size() != 1 || operands[0].empty()) {
    std::fputs(usage, stderr);
    return 2;
  }
  const std::string folder = operands[0];
  try {
    std::error_code fault;
    std::filesystem::create_directories(folder, fault);
    if (fault) {
      std::fprintf(stderr, "quorvan_samples: cannot make the folder %s: %s\n", folder.c_str(),
                   fault.message().c_str());
      return 1;
    }
    if (!std::filesystem::is_directory(folder)) {
      std::fprintf(stderr, "quorvan_samples: %s is not a folder\n", folder.c_str());
      return 1;
    }
    std::vector<std::string> customers = write_customers(folder);
    write_orders(folder, customers);
    write_parts(folder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvan_samples: %s\n", e.what());
    return 1;
  }
  return 0;
}
