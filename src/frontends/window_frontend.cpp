#include "frontends/window_frontend.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "loader/shared_library.h"
#include "machine/sjis.h"
#include "picture/screen_image.h"
#include "text/terminal_escape.h"

namespace litvis {

namespace {

constexpr int kWidth = GraphicsPlane::kWidth;
constexpr int kHeight = GraphicsPlane::kHeight;
constexpr Uint32 kBlinkMs = 500;

// SDL is loaded when a window is asked for, not linked: its fifty-odd
// libraries would otherwise cost every run of the program start-up time and
// memory, window or not.
#define LITVIS_SDL_FUNCTIONS(F)                         \
  F(CreateWindow, SDL_CreateWindow)                     \
  F(DestroyWindow, SDL_DestroyWindow)                   \
  F(FillRect, SDL_FillRect)                             \
  F(GetDisplayUsableBounds, SDL_GetDisplayUsableBounds) \
  F(GetError, SDL_GetError)                             \
  F(GetWindowSurface, SDL_GetWindowSurface)             \
  F(InitSubSystem, SDL_InitSubSystem)                   \
  F(LockSurface, SDL_LockSurface)                       \
  F(MapRGB, SDL_MapRGB)                                 \
  F(PushEvent, SDL_PushEvent)                           \
  F(QuitSubSystem, SDL_QuitSubSystem)                   \
  F(SetWindowMinimumSize, SDL_SetWindowMinimumSize)     \
  F(StartTextInput, SDL_StartTextInput)                 \
  F(StopTextInput, SDL_StopTextInput)                   \
  F(UnlockSurface, SDL_UnlockSurface)                   \
  F(UpdateWindowSurface, SDL_UpdateWindowSurface)       \
  F(WaitEventTimeout, SDL_WaitEventTimeout)             \
  F(GetCurrentVideoDriver, SDL_GetCurrentVideoDriver)   \
  F(SetWindowTitle, SDL_SetWindowTitle)                 \
  F(GetWindowTitle, SDL_GetWindowTitle)                 \
  F(GetTicks, SDL_GetTicks)

struct SdlApi {
  static constexpr char kSoname[] = "libSDL2-2.0.so.0";
  static constexpr char kPurpose[] = "the window";
  LITVIS_LIBRARY_FUNCTIONS(LITVIS_SDL_FUNCTIONS)
};

// The functions; throws LibraryError when there are none. Only opening a
// window asks first: everything after it has a window, so SDL is there.
const SdlApi& Sdl() { return LoadLibraryOnce<SdlApi>(); }

// Whether SDL can be had: events for a window are queued only when there
// can be one.
bool SdlLoaded() {
  try {
    Sdl();
    return true;
  } catch (const LibraryError&) {
    return false;
  }
}

constexpr char kProgramName[] = "litvis";
constexpr Uint32 kNoticeMs = 3000;

// Libraries SDL starts (the Wayland client among them) write their own
// complaints to standard error when there is no display; the person gets
// our one line with the reason instead. Standard error is put back at once.
class QuietStandardError {
 public:
  QuietStandardError() {
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

class SdlWindowFrontend : public WindowFrontend {
 public:
  explicit SdlWindowFrontend(SDL_Window* window) : window_(window) {
    Sdl().StartTextInput();
  }

  ~SdlWindowFrontend() override {
    Sdl().StopTextInput();
    Sdl().DestroyWindow(window_);
    Sdl().QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool ReadLine(const ScreenView& view, LineEditor& editor) override {
    Feed();
    Show(view, /*cursor=*/true);
    for (;;) {
      SDL_Event event;
      if (!NextEvent(view, event)) continue;
      switch (event.type) {
        case SDL_QUIT:
          return false;
        case SDL_TEXTINPUT: {
          const std::string sjis = Utf8ToSjis(event.text.text);
          for (std::size_t i = 0; i < sjis.size();) {
            const std::size_t n =
                IsSjisLeadByte(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size() ? 2 : 1;
            editor.Insert(std::string_view(sjis).substr(i, n));
            i += n;
          }
          Show(view, true);
          break;
        }
        case SDL_KEYDOWN:
          if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) {
            Show(view, false);
            return true;
          }
          if (event.key.keysym.sym == SDLK_BACKSPACE) {
            editor.Backspace();
            Show(view, true);
          }
          break;
        case SDL_WINDOWEVENT:
          Pointer(view, event);
          Show(view, true);
          break;
        case SDL_MOUSEMOTION:
          Pointer(view, event);
          break;
        default:
          break;
      }
    }
  }

  bool WaitKey(const ScreenView& view) override {
    Feed();
    Show(view, true);
    for (;;) {
      SDL_Event event;
      if (!NextEvent(view, event)) continue;
      if (event.type == SDL_QUIT) return false;
      if (event.type == SDL_KEYDOWN || event.type == SDL_TEXTINPUT) return true;
      if (event.type == SDL_MOUSEMOTION) Pointer(view, event);
      if (event.type == SDL_WINDOWEVENT) {
        Pointer(view, event);
        Show(view, true);
      }
    }
  }

  void ShowNotice(const std::string& notice) override {
    // Names from outside (a queue, a file) in one rule with every other line.
    notice_ = EscapeForTerminal(notice);
    noticeUntil_ = Sdl().GetTicks() + kNoticeMs;
    UpdateTitle();
  }

  void SetReadoutSource(ReadoutSource source) override {
    readoutSource_ = std::move(source);
    readout_.clear();
    UpdateTitle();
  }

  std::string Title() const override {
    const char* title = Sdl().GetWindowTitle(window_);
    return title != nullptr ? title : "";
  }

  const GrayImage& LastFrame() const override { return frame_; }
  int Scale() const override { return scale_; }
  void SetEventFeeder(std::function<void()> feeder) override { feeder_ = std::move(feeder); }

 private:
  void Feed() {
    if (feeder_) feeder_();
  }

  // Follows the pointer: the dot under it, the world point of that dot in
  // the window the graph set, and what the program says lies there.
  void Pointer(const ScreenView& view, const SDL_Event& event) {
    if (event.type == SDL_MOUSEMOTION) {
      pointerIn_ = true;
      pointerX_ = event.motion.x;
      pointerY_ = event.motion.y;
    } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_LEAVE) {
      pointerIn_ = false;
    } else {
      return;
    }
    Readout(view);
  }

  void Readout(const ScreenView& view) {
    readout_.clear();
    const int dotX = pointerX_ - left_;
    const int dotY = pointerY_ - top_;
    float x = 0;
    float y = 0;
    if (pointerIn_ && readoutSource_ && view.mode == ScreenMode::kGraph && dotX >= 0 &&
        dotY >= 0 && dotX < kWidth * scale_ && dotY < kHeight * scale_ &&
        view.graphics.ToWorld(static_cast<float>(dotX / scale_),
                              static_cast<float>(dotY / scale_), x, y)) {
      readout_ = readoutSource_(x, y);
    }
    UpdateTitle();
  }

  // The notice while it lasts, else the readout, else the program's name.
  void UpdateTitle() {
    if (!notice_.empty() && static_cast<Sint32>(Sdl().GetTicks() - noticeUntil_) >= 0) {
      notice_.clear();
    }
    const std::string& title =
        !notice_.empty() ? notice_ : !readout_.empty() ? readout_ : std::string(kProgramName);
    if (title == title_) return;
    title_ = title;
    Sdl().SetWindowTitle(window_, title_.c_str());
  }

  // The next event, or false after a blink of the cursor with none.
  bool NextEvent(const ScreenView& view, SDL_Event& event) {
    if (Sdl().WaitEventTimeout(&event, static_cast<int>(kBlinkMs))) return true;
    UpdateTitle();  // a notice runs out
    cursorOn_ = !cursorOn_;
    Present(view, true);
    return false;
  }

  void Show(const ScreenView& view, bool cursor) {
    frame_ = ComposeScreen(view);
    cursorOn_ = true;
    Present(view, cursor);
    // The screen under a still pointer may have changed.
    Readout(view);
  }

  // Paints the frame into the window's surface at the largest whole factor
  // that fits the window, centred, nearest-neighbour.
  void Present(const ScreenView& view, bool cursor) {
    SDL_Surface* surface = Sdl().GetWindowSurface(window_);
    if (!surface) return;
    scale_ = std::max(1, std::min(surface->w / kWidth, surface->h / kHeight));
    const int left = (surface->w - kWidth * scale_) / 2;
    const int top = (surface->h - kHeight * scale_) / 2;
    left_ = left;
    top_ = top;
    const Uint32 black = Sdl().MapRGB(surface->format, 0, 0, 0);
    const Uint32 white = Sdl().MapRGB(surface->format, 255, 255, 255);
    Sdl().FillRect(surface, nullptr, black);

    const int cursorRow = view.text.Row();
    const int cursorColumn = std::min(view.text.Column(), TextScreen::kColumns);
    const bool drawCursor = cursor && cursorOn_;
    Sdl().LockSurface(surface);
    auto* base = static_cast<Uint8*>(surface->pixels);
    const int bpp = surface->format->BytesPerPixel;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        bool lit = frame_.At(x, y) >= 128;
        // The cursor: an underline in the bottom two dot rows of its cell.
        if (drawCursor && x / 8 + 1 == cursorColumn && y / 16 + 1 == cursorRow && y % 16 >= 14) {
          lit = true;
        }
        const Uint32 colour = lit ? white : black;
        for (int dy = 0; dy < scale_; ++dy) {
          const int py = top + y * scale_ + dy;
          if (py < 0 || py >= surface->h) continue;
          Uint8* row = base + py * surface->pitch;
          for (int dx = 0; dx < scale_; ++dx) {
            const int px = left + x * scale_ + dx;
            if (px < 0 || px >= surface->w) continue;
            std::memcpy(row + px * bpp, &colour, static_cast<std::size_t>(bpp));
          }
        }
      }
    }
    Sdl().UnlockSurface(surface);
    Sdl().UpdateWindowSurface(window_);
  }

  SDL_Window* window_;
  int scale_ = 1;
  int left_ = 0;  // where the screen's top-left dot lies in the window
  int top_ = 0;
  bool pointerIn_ = false;
  int pointerX_ = 0;
  int pointerY_ = 0;
  ReadoutSource readoutSource_;
  std::string readout_;
  std::string notice_;
  Uint32 noticeUntil_ = 0;
  std::string title_ = kProgramName;
  bool cursorOn_ = true;
  GrayImage frame_{kWidth, kHeight, GrayImage::kBlack};
  std::function<void()> feeder_;
};

}  // namespace

std::unique_ptr<WindowFrontend> MakeWindowFrontend(int scale, std::string& whyNot,
                                                   std::string* notice) {
  // No display named and no driver asked for: there is nothing to try, and
  // nothing need be loaded to say so.
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("SDL_VIDEODRIVER")) {
    whyNot = "there is no display to open a window on";
    return nullptr;
  }
  try {
    Sdl();
  } catch (const LibraryError& error) {
    whyNot = error.what();
    return nullptr;
  }
  int started;
  {
    QuietStandardError quiet;
    started = Sdl().InitSubSystem(SDL_INIT_VIDEO);
  }
  if (started != 0) {
    whyNot = Sdl().GetError();
    if (whyNot.empty()) whyNot = "SDL could not start its video";
    return nullptr;
  }
  // Without a display SDL falls back to drivers that show nothing; a window
  // nobody can see would wait for keys forever. They serve only when asked
  // for by name (as the tests do).
  const char* driver = Sdl().GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !(asked && std::strcmp(asked, driver) == 0)) {
    Sdl().QuitSubSystem(SDL_INIT_VIDEO);
    whyNot = "there is no display to open a window on";
    return nullptr;
  }
  // A factor that does not fit the desktop is brought down to one that does.
  SDL_Rect usable;
  if (Sdl().GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    const int fit = std::max(1, std::min(usable.w / kWidth, usable.h / kHeight));
    if (scale > fit && notice) {
      *notice = "--scale " + std::to_string(scale) + " does not fit the desktop (" +
                std::to_string(usable.w) + " x " + std::to_string(usable.h) +
                " usable); the window uses scale " + std::to_string(fit);
    }
    scale = std::min(scale, fit);
  }
  SDL_Window* window = Sdl().CreateWindow(kProgramName, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        kWidth * scale, kHeight * scale, SDL_WINDOW_RESIZABLE);
  if (!window) {
    whyNot = Sdl().GetError();
    Sdl().QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  Sdl().SetWindowMinimumSize(window, kWidth, kHeight);
  return std::make_unique<SdlWindowFrontend>(window);
}

void QueueTypedLine(const std::string& utf8Text) {
  if (!SdlLoaded()) return;
  // One text event per character, as typing gives them.
  for (std::size_t i = 0; i < utf8Text.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8Text[i]);
    std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    n = std::min(n, utf8Text.size() - i);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::memcpy(text.text.text, utf8Text.data() + i, n);
    Sdl().PushEvent(&text);
    i += n;
  }
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_RETURN;
  key.key.keysym.scancode = SDL_SCANCODE_RETURN;
  Sdl().PushEvent(&key);
}

void QueuePointerMove(int x, int y) {
  if (!SdlLoaded()) return;
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = x;
  motion.motion.y = y;
  Sdl().PushEvent(&motion);
}

void QueueWindowClose() {
  if (!SdlLoaded()) return;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Sdl().PushEvent(&quit);
}

}  // namespace litvis
