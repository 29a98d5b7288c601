/*
 * Shows the composed screen in an SDL window and turns window events into editor input.
 * MakeWindowFrontend loads SDL, starts its video and hands the window to an SdlWindowFrontend,
 * which releases both at its end. While a wait loops over events, Show composes a new frame and
 * Present scales it into the window; a timeout only flips the cursor and repaints the stored
 * frame. The Queue functions push made-up events into SDL's own queue, so they go through the same
 * loops as real typing.
 */
#include "platform/display/window_frontend.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/display/screen_image.h"
#include "platform/sjis.h"

namespace litvis {

namespace {

constexpr int kWidth = GraphicsPlane::kWidth;
constexpr int kHeight = GraphicsPlane::kHeight;
// Half a blink: without events the cursor is shown for 500 ms, then hidden for 500 ms.
constexpr Uint32 kBlinkMs = 500;

// SDL is loaded when a window is asked for, not linked: its fifty-odd
// libraries would otherwise cost every run of the program start-up time and
// memory, window or not.
struct SdlApi {
  decltype(&SDL_CreateWindow) CreateWindow = nullptr;
  decltype(&SDL_DestroyWindow) DestroyWindow = nullptr;
  decltype(&SDL_FillRect) FillRect = nullptr;
  decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds = nullptr;
  decltype(&SDL_GetError) GetError = nullptr;
  decltype(&SDL_GetWindowSurface) GetWindowSurface = nullptr;
  decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
  decltype(&SDL_LockSurface) LockSurface = nullptr;
  decltype(&SDL_MapRGB) MapRGB = nullptr;
  decltype(&SDL_PushEvent) PushEvent = nullptr;
  decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
  decltype(&SDL_SetWindowMinimumSize) SetWindowMinimumSize = nullptr;
  decltype(&SDL_StartTextInput) StartTextInput = nullptr;
  decltype(&SDL_StopTextInput) StopTextInput = nullptr;
  decltype(&SDL_UnlockSurface) UnlockSurface = nullptr;
  decltype(&SDL_UpdateWindowSurface) UpdateWindowSurface = nullptr;
  decltype(&SDL_WaitEventTimeout) WaitEventTimeout = nullptr;
  decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver = nullptr;
  bool loaded = false;
  std::string error;
};

// The table is filled on the first call and kept for the rest of the run, a failure included, so
// later calls report the same error without trying again. A failed load leaves null pointers:
// check `loaded` before the first call through the table.
const SdlApi& Sdl() {
  static const SdlApi api = [] {
    SdlApi a;
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      a.error = "the SDL2 library (libSDL2-2.0.so.0) is not installed";
      return a;
    }
    bool complete = true;
    auto load = [&](auto& fn, const char* name) {
      // decltype(fn) is a reference to the member, so the reference is stripped to get the
      // function pointer type for the cast.
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(library, name));
      if (!fn) complete = false;
    };
    load(a.CreateWindow, "SDL_CreateWindow");
    load(a.DestroyWindow, "SDL_DestroyWindow");
    load(a.FillRect, "SDL_FillRect");
    load(a.GetDisplayUsableBounds, "SDL_GetDisplayUsableBounds");
    load(a.GetError, "SDL_GetError");
    load(a.GetWindowSurface, "SDL_GetWindowSurface");
    load(a.InitSubSystem, "SDL_InitSubSystem");
    load(a.LockSurface, "SDL_LockSurface");
    load(a.MapRGB, "SDL_MapRGB");
    load(a.PushEvent, "SDL_PushEvent");
    load(a.QuitSubSystem, "SDL_QuitSubSystem");
    load(a.SetWindowMinimumSize, "SDL_SetWindowMinimumSize");
    load(a.StartTextInput, "SDL_StartTextInput");
    load(a.StopTextInput, "SDL_StopTextInput");
    load(a.UnlockSurface, "SDL_UnlockSurface");
    load(a.UpdateWindowSurface, "SDL_UpdateWindowSurface");
    load(a.WaitEventTimeout, "SDL_WaitEventTimeout");
    load(a.GetCurrentVideoDriver, "SDL_GetCurrentVideoDriver");
    if (!complete) {
      a.error = "the SDL2 library lacks a function this program needs";
      return a;
    }
    a.loaded = true;
    return a;
  }();
  return api;
}


// Takes over the window and the video subsystem that MakeWindowFrontend started. The destructor
// destroys the window before it quits the subsystem the window depends on.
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

  // Characters are taken from text events, where SDL has already applied the keyboard layout and
  // input method; key presses serve only for Enter and Backspace. Closing the window ends the read
  // with false.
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
            // A double-byte character goes in with one Insert: the Shift-JIS bytes 61 82 A0 make
            // two calls, of one byte and of two.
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
            // A last paint without the cursor, so that no underline stays on the screen after the
            // line is finished.
            Show(view, false);
            return true;
          }
          if (event.key.keysym.sym == SDLK_BACKSPACE) {
            editor.Backspace();
            Show(view, true);
          }
          break;
        case SDL_WINDOWEVENT:
          Show(view, true);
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
      if (event.type == SDL_WINDOWEVENT) Show(view, true);
    }
  }

  const GrayImage& LastFrame() const override { return frame_; }
  int Scale() const override { return scale_; }
  void SetEventFeeder(std::function<void()> feeder) override { feeder_ = std::move(feeder); }

 private:
  // Called at the start of each wait, before the first event is fetched, so events the feeder
  // queues are there for that wait.
  void Feed() {
    if (feeder_) feeder_();
  }

  // The next event, or false after a blink of the cursor with none.
  bool NextEvent(const ScreenView& view, SDL_Event& event) {
    if (Sdl().WaitEventTimeout(&event, static_cast<int>(kBlinkMs))) return true;
    cursorOn_ = !cursorOn_;
    // Show would switch the cursor on again here, and it would never blink off.
    Present(view, true);
    return false;
  }

  void Show(const ScreenView& view, bool cursor) {
    frame_ = ComposeScreen(view);
    // Restarting in the lit phase keeps the cursor visible right after each keystroke.
    cursorOn_ = true;
    Present(view, cursor);
  }

  // Paints the frame into the window's surface at the largest whole factor
  // that fits the window, centred, nearest-neighbour.
  void Present(const ScreenView& view, bool cursor) {
    // Asked for anew at each paint, because resizing the window makes SDL's earlier surface
    // invalid.
    SDL_Surface* surface = Sdl().GetWindowSurface(window_);
    if (!surface) return;
    // A surface of 1500 x 900 gives min(2, 2) = 2: a picture of 1280 x 800 with margins of 110 and
    // 50. One smaller than the picture gives 0, raised to 1; the margins may then be negative, and
    // the bounds checks below clip the dots that fall outside.
    scale_ = std::max(1, std::min(surface->w / kWidth, surface->h / kHeight));
    const int left = (surface->w - kWidth * scale_) / 2;
    const int top = (surface->h - kHeight * scale_) / 2;
    const Uint32 black = Sdl().MapRGB(surface->format, 0, 0, 0);
    const Uint32 white = Sdl().MapRGB(surface->format, 255, 255, 255);
    Sdl().FillRect(surface, nullptr, black);

    const int cursorRow = view.text.Row();
    // A column beyond the last is drawn under the last cell, not outside the picture.
    const int cursorColumn = std::min(view.text.Column(), TextScreen::kColumns);
    const bool drawCursor = cursor && cursorOn_;
    Sdl().LockSurface(surface);
    auto* base = static_cast<Uint8*>(surface->pixels);
    const int bpp = surface->format->BytesPerPixel;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // For a cursor at row 2, column 3, the test below lights dots x 16 to 23 in dot rows 30
        // and 31.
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
            // Copies as many bytes as the surface's format has per pixel, such as 4 for a 32-bit
            // one, so the loop is not tied to one format.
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
  bool cursorOn_ = true;
  // Held without the cursor, which Present adds only on the window's surface; LastFrame therefore
  // does not depend on the blink.
  GrayImage frame_{kWidth, kHeight, GrayImage::kBlack};
  std::function<void()> feeder_;
};

}  // namespace

// Each failure returns null with the reason in `whyNot`. Once InitSubSystem has succeeded, a
// failing path must quit the subsystem itself, as no front end exists yet to do it.
std::unique_ptr<WindowFrontend> MakeWindowFrontend(int scale, std::string& whyNot) {
  if (!Sdl().loaded) {
    whyNot = Sdl().error;
    return nullptr;
  }
  if (Sdl().InitSubSystem(SDL_INIT_VIDEO) != 0) {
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
    // A usable desktop of 1920 x 1040 gives min(3, 2) = 2, so a requested 4 becomes 2. If the
    // bounds are unknown, the requested factor stands.
    const int fit = std::max(1, std::min(usable.w / kWidth, usable.h / kHeight));
    scale = std::min(scale, fit);
  }
  SDL_Window* window = Sdl().CreateWindow("litvis", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        kWidth * scale, kHeight * scale, SDL_WINDOW_RESIZABLE);
  if (!window) {
    // Copied before the subsystem quits, since later SDL calls may change the message.
    whyNot = Sdl().GetError();
    Sdl().QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  Sdl().SetWindowMinimumSize(window, kWidth, kHeight);
  return std::make_unique<SdlWindowFrontend>(window);
}

void QueueTypedLine(const std::string& utf8Text) {
  if (!Sdl().loaded) return;
  // One text event per character, as typing gives them.
  for (std::size_t i = 0; i < utf8Text.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8Text[i]);
    // The lead byte tells the length of a UTF-8 character: E3 gives 3, for example. The next line
    // shortens a character cut off by the end of the text.
    std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    n = std::min(n, utf8Text.size() - i);
    // Zeroed, so a NUL follows the at most four bytes copied in; ReadLine takes the text as a C
    // string.
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::memcpy(text.text.text, utf8Text.data() + i, n);
    Sdl().PushEvent(&text);
    i += n;
  }
  // The closing Return makes ReadLine hand over the line.
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_RETURN;
  key.key.keysym.scancode = SDL_SCANCODE_RETURN;
  Sdl().PushEvent(&key);
}

// Ends a wait with false, as closing the window does.
void QueueWindowClose() {
  if (!Sdl().loaded) return;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Sdl().PushEvent(&quit);
}

}  // namespace litvis
