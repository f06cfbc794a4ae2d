// The probe's `teach` commands.
//   teach record [--seconds S] [--ignore-rect X,Y,W,H] [--extract] [--archive DIR]
//   teach card [--screen W,H] [--png FILE] [--window --hold S] STEP…
//   teach appearance ROOT
//   teach flow [--linger S] STEP… (teach_flow_command.cc)
#include "app/testing/probe/teach_command.h"

#include <cairo.h>
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/core/loop/fake_main_loop.h"
#include "app/draw/fake_screens.h"
#include "app/draw/layer.h"
#include "app/teach/skill_appearance.h"
#include "app/teach/teach_card.h"
#include "app/teach/teach_card_view.h"
#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/regular_file.h"

namespace orvanel::app::probe {
namespace {

// Picks a teach command by its first word; the headless card and the folder listing are carried
// out here, while record, flow and the card's real window go to their own functions. For the card,
// all words are parsed before a card exists, so a bad option leaves nothing half run. Each JSON
// step then goes through runOneStep, the loop settles, and cardState is printed. Callbacks print
// as they fire, so those a step sets off come before its state line. Bad words and malformed steps
// end in kUsage, a picture that cannot be written in 1.
int teachUsage(const std::string& why) {
  std::fprintf(stderr,
               "corvantis-probe: %s\nusage: corvantis-probe teach record [--seconds S] [--ignore-rect X,Y,W,H] "
               "[--extract] [--archive DIR]|teach card [--screen W,H] [--png FILE] "
               "[--window --hold S] STEP…|teach appearance ROOT|teach flow [--linger S] STEP…\n",
               why.c_str());
  return kUsage;
}

Json cardRectJson(const Rect& r) { return Json::array({r.x, r.y, r.width, r.height}); }

// Frames are listed for hidden elements too, while `visible` names just those on show, so a reader
// must check `visible` before trusting that a frame is on screen. No mode and no pending hide are
// printed as null rather than left out.
Json cardState(const app::TeachCard& card) {
  Json visible = Json::array();
  Json frames = Json::object();
  for (const app::TeachCard::Element element : teachCardElements()) {
    if (card.visible(element)) visible.push_back(teachCardElementName(element));
    frames[teachCardElementName(element)] = cardRectJson(card.frameOf(element));
  }
  Json options = Json::array();
  for (const app::TeachCard::OptionButton& option : card.options()) {
    options.push_back(Json{{"title", option.title}, {"tooltip", option.tooltip}, {"frame", cardRectJson(option.frame)}});
  }
  const std::optional<double> hideIn = card.hideIn();
  return Json{{"event", "card"},
              {"mode", card.mode() ? Json(teachCardModeName(*card.mode())) : Json(nullptr)},
              {"shown", card.shown()},
              {"size", Json::array({app::TeachCard::kWidth, card.height()})},
              {"screen_rect", cardRectJson(card.screenRect())},
              {"title", card.title()},
              {"detail", card.detail()},
              {"badge", card.badge()},
              {"visible", visible},
              {"frames", frames},
              {"tooltips", Json{{"dismiss", card.dismissTooltip()}, {"title", card.titleTooltip()}}},
              {"options", options},
              {"bar", improveBarStateName(card.improveBar().state())},
              {"hide_in", hideIn ? Json(*hideIn) : Json(nullptr)}};
}

// Callbacks without an argument print a null value, so each callback line has the same three keys.
void printCallback(const char* name, Json value = nullptr) {
  printJson(Json{{"event", "callback"}, {"name", name}, {"value", std::move(value)}});
}

// A missing key is an empty list and no error. `ok` is only ever turned false, never back to true,
// so a caller can read several fields in a row and test it once at the end.
std::vector<std::string> stringList(const Json& step, const char* key, bool& ok) {
  std::vector<std::string> values;
  const auto found = step.find(key);
  if (found == step.end()) return values;
  if (!found->is_array()) {
    ok = false;
    return values;
  }
  for (const Json& value : *found) {
    if (!value.is_string()) {
      ok = false;
      return values;
    }
    values.push_back(value.get<std::string>());
  }
  return values;
}

// Follows the same rule as stringList: a missing key gives an empty text and leaves `ok` alone,
// while a value of another type gives an empty text and clears it.
std::string stringField(const Json& step, const char* key, bool& ok) {
  const auto found = step.find(key);
  if (found == step.end()) return {};
  if (!found->is_string()) {
    ok = false;
    return {};
  }
  return found->get<std::string>();
}

std::shared_ptr<draw::Image> greyImage(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Cairo may still hold drawing back, so the surface is flushed before its pixels are handed on.
  // The surface is not destroyed here, since the image is built around it.
  cairo_surface_flush(surface);
  return std::make_shared<draw::Image>(surface);
}

std::optional<app::TeachCard::Control> controlNamed(const std::string& name) {
  using C = app::TeachCard::Control;
  // The names are the words a click step may use. Anything else, the empty text of a missing field
  // included, gives no control.
  static const std::vector<std::pair<const char*, C>> names = {
      {"end", C::kEnd},   {"dismiss", C::kDismiss}, {"retry", C::kRetry},     {"hand", C::kHand},   {"option", C::kOption},
      {"keep", C::kKeep}, {"improve", C::kImprove}, {"send", C::kSend},       {"cancel", C::kCancel}};
  for (const auto& [known, control] : names) {
    if (name == known) return control;
  }
  return std::nullopt;
}

// Returns false so that a caller can complain and give up the step in one statement.
bool badCardStep(const std::string& why) {
  std::fprintf(stderr, "corvantis-probe: %s\n", why.c_str());
  return false;
}

// Applies one step to the card. Checks that need their own message return at once; a field of the
// wrong type only clears `ok`, which is tested once after the branches. A false result means that
// no state line is printed for the step.
bool runOneStep(app::TeachCard& card, TeachCardRun& run, const Json& step) {
  // The order matters: the op is looked up only once the step is known to be an object that has
  // one.
  if (!step.is_object() || !step.contains("op") || !step["op"].is_string()) return badCardStep("a step needs an op");
  const std::string op = step["op"].get<std::string>();
  bool ok = true;
  if (op == "show_recording") {
    card.showRecording();
  } else if (op == "show_demo") {
    card.showDemo();
  } else if (op == "show_learning") {
    card.showLearning(stringField(step, "detail", ok));
  } else if (op == "show_learned") {
    card.showLearned(stringField(step, "name", ok), stringField(step, "detail", ok));
  } else if (op == "show_failed") {
    card.showFailed(stringField(step, "message", ok));
  } else if (op == "show_options") {
    std::vector<TeachOption> options;
    const auto found = step.find("options");
    if (found == step.end() || !found->is_array()) return badCardStep("show_options needs options");
    for (const Json& option : *found) {
      if (!option.is_object()) return badCardStep("an option is an object");
      options.push_back({stringField(option, "name", ok), stringField(option, "goal", ok)});
    }
    // Tested before the card is touched, so a list with one bad entry, such as a goal of 5, is
    // refused whole instead of being shown with an empty text.
    if (!ok) return badCardStep("an option's name and goal are texts");
    card.showOptions(options, [](int index) { printCallback("onPick", index); });
  } else if (op == "show_checklist") {
    const std::string name = stringField(step, "name", ok);
    const auto inputs = stringList(step, "inputs", ok);
    const auto steps = stringList(step, "steps", ok);
    const auto questions = stringList(step, "questions", ok);
    const auto inferred = stringList(step, "inferred", ok);
    // The five reads share one `ok`, and the card is changed only if all of them passed.
    if (!ok) return badCardStep("show_checklist takes a name and lists of texts");
    card.showChecklist(name, inputs, steps, questions, inferred);
  } else if (op == "raise_hand") {
    card.raiseHand(stringField(step, "question", ok));
  } else if (op == "lower_hand") {
    card.lowerHand();
  } else if (op == "hide") {
    card.hide(jsonNumber(step, "after").value_or(0));
  } else if (op == "update_frame") {
    const auto width = jsonNumber(step, "width");
    const auto height = jsonNumber(step, "height");
    // The range is checked on the doubles, before the cast to int cuts off the fraction: 640.9
    // becomes 640, and 0.9 is refused rather than becoming an empty image of width 0.
    if (!width || !height || *width < 1 || *height < 1 || *width > 8192 || *height > 8192) {
      return badCardStep("update_frame needs a width and a height from 1 to 8192");
    }
    card.update(greyImage(static_cast<int>(*width), static_cast<int>(*height)));
  } else if (op == "advance") {
    const auto seconds = jsonNumber(step, "seconds");
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return badCardStep("advance needs seconds");
    // Time passes through the run and not through a loop named here, so the same step serves both
    // the virtual clock and a real one.
    run.advance(*seconds);
  } else if (op == "click") {
    const std::optional<app::TeachCard::Control> control = controlNamed(stringField(step, "control", ok));
    if (!control) return badCardStep("click needs a known control");
    const int index = static_cast<int>(jsonNumber(step, "index").value_or(0));
    const std::string text = stringField(step, "text", ok);
    // A null pointer means that the step gave no text, which differs from giving an empty one. The
    // pointer is to a local, so it holds only during this call.
    card.press(*control, index, step.contains("text") ? &text : nullptr);
  } else {
    return badCardStep("unknown card step " + op);
  }
  if (!ok) return badCardStep("a field of " + op + " has the wrong type");
  return true;
}

// The skill folders of `root` in name order.
std::vector<std::string> folderNames(const std::string& root) {
  std::vector<std::string> names;
  DIR* dir = opendir(root.c_str());
  // A folder that cannot be opened gives an empty list.
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_DIR) names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order, so the names are sorted to make the output the same from run to
  // run.
  std::sort(names.begin(), names.end());
  return names;
}

// Prints one line per skill folder. Archived folders get a short line and their skill.json is not
// read.
int appearanceCommand(const std::vector<std::string>& arguments, const Environment& environment,
                      const std::string& dataHome) {
  if (arguments.size() != 1) return teachUsage("teach appearance takes one folder");
  constexpr std::uint64_t kLargestSkillFile = 1024 * 1024;
  for (const std::string& folder : folderNames(arguments[0])) {
    if (SkillAppearance::isArchive(folder)) {
      printJson(Json{{"folder", folder}, {"archived", true}});
      continue;
    }
    // The skill stays an empty object when its file cannot be read, is over the limit of 1 MiB or
    // is not a JSON object. The folder still gets its line then, with the rule for an empty name.
    Json skill = Json::object();
    if (Result<std::string> text = readRegularFile(arguments[0] + "/" + folder + "/skill.json", kLargestSkillFile)) {
      if (Result<Json> parsed = parseJsonDocument(text.value()); parsed.ok() && parsed.value().is_object()) {
        skill = std::move(parsed.value());
      }
    }
    const auto name = skill.find("name");
    const std::string skillName = name != skill.end() && name->is_string() ? name->get<std::string>() : "";
    Json payload = Json::object();
    SkillAppearance::enrich(skill, payload, environment, dataHome);
    printJson(Json{{"folder", folder}, {"rule", SkillAppearance::fallbackSymbol(skillName)}, {"payload", payload}});
  }
  return 0;
}

// Parses every word first, then either hands the steps to the real window or plays them on a fake
// loop and a fake screen, 1280 by 800 unless told otherwise.
int cardCommand(const std::vector<std::string>& arguments) {
  double screenWidth = 1280, screenHeight = 800;
  std::optional<std::string> png;
  bool window = false;
  std::optional<double> hold;
  std::vector<Json> steps;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // An option that needs a value but stands last matches none of its branches and ends as an
    // unknown option.
    const bool hasValue = i + 1 < arguments.size();
    if (word == "--screen" && hasValue) {
      double w = 0, h = 0;
      char tail = 0;
      // The extra %c catches trailing text: "1280,800" fills two fields and passes, "1280,800x"
      // fills three and "1280" only one, and both are refused. Writing !(w > 0) rather than w <= 0
      // also refuses a NaN.
      if (std::sscanf(arguments[++i].c_str(), "%lf,%lf%c", &w, &h, &tail) != 2 || !(w > 0) || !(h > 0)) {
        return teachUsage("--screen takes W,H");
      }
      screenWidth = w;
      screenHeight = h;
    } else if (word == "--png" && hasValue) {
      png = arguments[++i];
    } else if (word == "--window") {
      window = true;
    } else if (word == "--hold" && hasValue) {
      char* end = nullptr;
      const double seconds = std::strtod(arguments[i + 1].c_str(), &end);
      // strtod stops at the first character it cannot use, so "2s" leaves `end` on the s and is
      // refused.
      if (!end || *end != 0 || !std::isfinite(seconds) || seconds < 0) return teachUsage("--hold takes seconds");
      hold = seconds;
      ++i;
    } else if (!word.empty() && word[0] == '{') {
      Result<Json> step = parseJsonDocument(word);
      if (!step.ok() || !step.value().is_object()) return teachUsage("a step is one JSON object");
      steps.push_back(std::move(step.value()));
    } else {
      return teachUsage("unknown card option " + word);
    }
  }
  // True when just one of the two was given, so either both are present or neither is.
  if (window != hold.has_value()) return teachUsage("--window and --hold go together");
  if (window) return runTeachCardWindow(steps, *hold);

  FakeMainLoop loop;
  draw::FakeScreens screens{{draw::plainScreen({0, 0, screenWidth, screenHeight})}};
  PangoTextMeasurer measurer;
  // The card is declared after the loop, the screens and the measurer, so it is destroyed before
  // them.
  app::TeachCard card(loop, screens, measurer);
  printTeachCardCallbacks(card);
  // Advancing moves the virtual clock, so a step of 30 seconds takes no 30 seconds of real time.
  TeachCardRun run{loop, screens, [&loop](double seconds) { loop.advance(orvanel::seconds(seconds)); },
                   [&loop] { loop.runUntilIdle(); }};
  if (!runTeachCardSteps(card, run, steps)) return kUsage;
  // Written after the last step, so the picture shows the card's final state. A failed step
  // returns before it.
  if (png && !writeTeachCardPNG(card, *png)) {
    std::fprintf(stderr, "corvantis-probe: cannot write %s\n", png->c_str());
    return 1;
  }
  return 0;
}

}  // namespace

void printTeachCardCallbacks(app::TeachCard& card) {
  card.onEnd = [] { printCallback("onEnd"); };
  card.onCancel = [] { printCallback("onCancel"); };
  card.onKeep = [] { printCallback("onKeep"); };
  card.onRetry = [] { printCallback("onRetry"); };
  card.onHandTapped = [] { printCallback("onHandTapped"); };
  card.onImprove = [](const std::string& text) { printCallback("onImprove", text); };
}

bool runTeachCardSteps(app::TeachCard& card, TeachCardRun& run, const std::vector<Json>& steps) {
  return runStepScript(steps, [&](const Json& step) -> StepOutcome {
           if (!runOneStep(card, run, step)) return kUsage;
           // Work that is due now runs before the state is read, so the line shows the step's
           // result and not a card still waiting for its loop.
           run.settle();
           printJson(cardState(card));
           return std::nullopt;
         }) == 0;
}

int runTeachCommand(const ProbeContext& context, const std::vector<std::string>& arguments) {
  if (arguments.empty()) return teachUsage("teach needs a command");
  // Drops the command word, so each command sees only its own arguments.
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  if (arguments[0] == "record") return runTeachRecordCommand(context, rest);
  if (arguments[0] == "card") return cardCommand(rest);
  if (arguments[0] == "flow") return runTeachFlowCommand(context, rest);
  if (arguments[0] == "appearance") return appearanceCommand(rest, context.environment, context.folders.dataHome);
  return teachUsage("unknown teach command " + arguments[0]);
}

}  // namespace orvanel::app::probe
