// The SDL2 window: the composited overlay (live view behind it) scaled into a
// window, keys mapped to the camera's buttons, a key help on demand, and
// screenshots of what the window shows.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/font.h"
#include "host/console/console.h"
#include "host/core/core.h"
#include "host/core/shutdown_request.h"
#include "host/machine/machine.h"
#include "host/events/events.h"
#include "host/keyloom/keyloom.h"
#include "host/overlay/overlay.h"

namespace kxh::window {
namespace {

using events::Button;

// The option handlers at the end of the file write these values and Window::open reads them once,
// so a change after the window is open has no effect.
struct Settings {
    int scale = 0;  // 0: pick from the display size
    std::string title = "kxhost - H: keys";
};
// Built on the first call, so the settings are ready whatever the order in which static objects
// are set up.
Settings& settings() {
    static Settings s;
    return s;
}


struct KeyMap {
    SDL_Keycode key;
    Button button;
    const char* keys;  // for the key help; null on a second key of the same button
    const char* what;
};
// key() takes the first row whose key matches, and draw_help prints the rows that have a text. The
// four arrows share the help line of SDLK_UP. H, F1, C, F2 and F12 are handled before this table
// on a press, so a row for one of them would not be reached.
const KeyMap key_map[] = {
    {SDLK_m, Button::Menu, "M / Esc", "MENU: open, back, close"},
    {SDLK_ESCAPE, Button::Menu, nullptr, nullptr},
    {SDLK_UP, Button::Up, "Arrow keys", "move, change a value"},
    {SDLK_DOWN, Button::Down, nullptr, nullptr},
    {SDLK_LEFT, Button::Left, nullptr, nullptr},
    {SDLK_RIGHT, Button::Right, nullptr, nullptr},
    {SDLK_RETURN, Button::Set, "Enter / Space", "SET: select, toggle"},
    {SDLK_KP_ENTER, Button::Set, nullptr, nullptr},
    {SDLK_SPACE, Button::Set, nullptr, nullptr},
    {SDLK_p, Button::Play, "P", "PLAY: quick start"},
    {SDLK_PAGEUP, Button::WheelLeft, "PgUp PgDn / [ ]", "WHEEL: previous/next tab"},
    {SDLK_PAGEDOWN, Button::WheelRight, nullptr, nullptr},
    {SDLK_LEFTBRACKET, Button::WheelLeft, nullptr, nullptr},
    {SDLK_RIGHTBRACKET, Button::WheelRight, nullptr, nullptr},
    {SDLK_i, Button::Info, "I", "INFO: open settings"},
    {SDLK_DELETE, Button::Trash, "Delete / Backspace", "TRASH: back"},
    {SDLK_BACKSPACE, Button::Trash, nullptr, nullptr},
    {SDLK_s, Button::HalfShutter, "S (hold)", "half-press the shutter"},
    {SDLK_x, Button::Shutter, "X", "take a picture"},
    {SDLK_r, Button::Record, "R", "start/stop movie recording"},
};

// Held keys and the buttons they pressed, so a release matches its press.
struct Held {
    SDL_Keycode key;
    Button button;
};

// The key help, drawn over the picture in the window only (never in screenshots
// of the overlay).
void draw_help(overlay::Canvas& c) {
    auto fm = overlay::metrics(KX_FONT_SMALL);
    // Ten rows have a text, so h is 14 lines plus 16. The title, the rows, the footer and the gaps
    // use 12 lines plus 24: with a line of 16 pixels that is 216 of 240. A new row with a text
    // makes the box grow by itself.
    int n = 0;
    for (auto& k : key_map)
        if (k.keys) n++;
    static const char footer[] = "H / F1: this help   C / F2: console   F12: screenshot   Ctrl+Q: quit";
    int line = fm.height + 4;
    // As wide as the footer line, which is the longest.
    int w = std::max(460, fm.width * int(sizeof footer - 1) + 32), h = (n + 4) * line + 16;
    // Centred on the overlay, not on the window. At 8 pixels a character the 68 characters of the
    // footer give w = 576, and on a 720 wide overlay x = 72.
    int x = (overlay::width - w) / 2, y = (overlay::height - h) / 2;
    c.fill(235, x, y, w, h);
    c.fill(166, x, y, w, 3);
    int ty = y + 12;
    c.text(KX_FONT(1, 0, KX_FONT_MED), x + 16, ty, "Keys");
    ty += line + 8;
    for (auto& k : key_map) {
        if (!k.keys) continue;
        c.text(KX_FONT(220, 0, KX_FONT_SMALL), x + 16, ty, k.keys);
        c.text(KX_FONT(252, 0, KX_FONT_SMALL), x + 180, ty, k.what);
        ty += line;
    }
    ty += 4;
    c.text(KX_FONT(246, 0, KX_FONT_SMALL), x + 16, ty, footer);
}

bool pick_driver();

struct Window {
    SDL_Window* win = nullptr;
    SDL_Renderer* ren = nullptr;
    SDL_Texture* tex = nullptr;
    // Three bytes a pixel with no padding between rows; this has to agree with the RGB24 texture
    // and the pitch given in render().
    std::vector<uint8_t> rgb = std::vector<uint8_t>(size_t(overlay::width) * overlay::height * 3);
    std::unique_ptr<overlay::Canvas> canvas = std::make_unique<overlay::Canvas>();
    std::vector<Held> held;
    bool help = false;
    bool quit = false;
    int shots = 0;

    // Goes in the reverse order of creation, because destroying a renderer also frees its
    // textures. The null checks let it clean up after an open() that stopped halfway.
    ~Window() {
        if (tex) SDL_DestroyTexture(tex);
        if (ren) SDL_DestroyRenderer(ren);
        if (win) SDL_DestroyWindow(win);
        SDL_Quit();
    }

    bool open(std::string* error) {
        if (!pick_driver()) return *error = "no DISPLAY or WAYLAND_DISPLAY", false;
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return *error = SDL_GetError(), false;
        int scale = settings().scale;
        if (scale <= 0) {
            SDL_DisplayMode dm;
            scale = SDL_GetDesktopDisplayMode(0, &dm) == 0 && dm.w >= 1600 && dm.h >= 1100 ? 2 : 1;
        }
        win = SDL_CreateWindow(settings().title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               overlay::width * scale, overlay::height * scale,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!win) return *error = SDL_GetError(), false;
        // Software rendering: the same pixels on every machine, Xvfb included.
        ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
        if (!ren) return *error = SDL_GetError(), false;
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_RenderSetLogicalSize(ren, overlay::width, overlay::height);
        tex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, overlay::width,
                                overlay::height);
        if (!tex) return *error = SDL_GetError(), false;
        SDL_StartTextInput();  // the text entry takes typed characters
        return true;
    }

    void present() {
        render();
        SDL_RenderPresent(ren);
    }

    // Fills the back buffer without showing it, so that screenshot() can read the pixels before
    // they are presented.
    void render() {
        overlay::composite(*canvas);
        if (help) draw_help(*canvas);
        overlay::canvas_rgb(*canvas, rgb.data());  // the live view where nothing is drawn
        SDL_UpdateTexture(tex, nullptr, rgb.data(), overlay::width * 3);
        // Black for the bars that remain when the window's proportions differ from the overlay's.
        SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
        SDL_RenderClear(ren);
        SDL_RenderCopy(ren, tex, nullptr, nullptr);
    }

    // window-NNN.png: the window's own pixels, as large as the window draws
    // them (at --window-scale 1 the same as a headless screenshot, plus the key
    // help when it shows).
    void screenshot() {
        namespace fs = std::filesystem;
        fs::path dir = config().out_dir.empty() ? fs::path(".") : fs::path(config().out_dir);
        char name[32];
        snprintf(name, sizeof name, "window-%03d.png", ++shots);
        std::string error;
        std::string shot = (dir / name).string();
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(ren, &w, &h);
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 3);
        render();
        if (SDL_RenderReadPixels(ren, nullptr, SDL_PIXELFORMAT_RGB24, px.data(), w * 3) != 0 ||
            !overlay::write_png(shot, px.data(), w, h, &error)) {
            log("window: screenshot failed: %s", error.empty() ? SDL_GetError() : error.c_str());
            SDL_RenderPresent(ren);
            return;
        }
        SDL_RenderPresent(ren);
        log("window: screenshot %s", shot.c_str());
    }

    // While a text entry is open the keyboard types into it: printable keys
    // arrive as text (SDL_TEXTINPUT), Backspace erases; Enter, Esc and the
    // arrows stay the camera's buttons.
    static bool typed_key(SDL_Keycode code) { return code >= SDLK_SPACE && code <= SDLK_z; }

    void key(const SDL_KeyboardEvent& k, bool down) {
        SDL_Keycode code = k.keysym.sym;
        if (keyloom::entry_open() && !(k.keysym.mod & KMOD_CTRL)) {
            if (typed_key(code) && down) return;  // a release still lets go of a held button
            if (code == SDLK_BACKSPACE) {
                if (down) keyloom::erase_back();
                return;
            }
        }
        if (down) {
            if ((k.keysym.mod & KMOD_CTRL) && code == SDLK_q) {
                quit = true;
                return;
            }
            if (code == SDLK_h || code == SDLK_F1) {
                if (!k.repeat) help = !help;
                return;
            }
            if (code == SDLK_F12) {
                if (!k.repeat) screenshot();
                return;
            }
            if (code == SDLK_c || code == SDLK_F2) {
                // The camera's own console toggle: scripts' output and tracebacks.
                if (!k.repeat) {
                    console::set_visible(!console::visible());
                    log("window: console %s", console::visible() ? "shown" : "hidden");
                }
                return;
            }
        }
        for (auto& m : key_map) {
            if (m.key != code) continue;
            if (down) {
                // Auto-repeat steps the cursor and values; a held shutter stays held.
                if (k.repeat && m.button == Button::HalfShutter) return;
                if (k.repeat) events::button(m.button, false);
                else held.push_back({code, m.button});
                events::button(m.button, true);
            } else {
                for (size_t i = 0; i < held.size(); i++)
                    if (held[i].key == code) {
                        events::button(held[i].button, false);
                        held.erase(held.begin() + long(i));
                        break;
                    }
            }
            return;
        }
    }

    int run() {
        const int rate = std::max(1, events::frame_rate());
        const uint64_t frame_ms = std::max<uint64_t>(1, 1000 / uint64_t(rate));
        uint64_t last_present = 0;
        bool changed = true;
        while (!quit && !frames_should_stop()) {
            SDL_Event ev;
            while (SDL_PollEvent(&ev)) {
                switch (ev.type) {
                case SDL_QUIT: quit = true; break;
                case SDL_KEYDOWN: key(ev.key, true), changed = true; break;
                case SDL_KEYUP: key(ev.key, false), changed = true; break;
                case SDL_TEXTINPUT:
                    if (keyloom::entry_open())
                        for (const char* c = ev.text.text; *c; c++) keyloom::type_char(*c);
                    changed = true;
                    break;
                case SDL_WINDOWEVENT: changed = true; break;
                default: break;
                }
            }
            if (quit) break;
            events::run_for(frame_ms);  // paces itself by the time scale
            // At a fast time scale frames outrun the screen: about 60 pictures a second.
            uint64_t now = SDL_GetTicks64();
            if (changed || now >= last_present + 16) {
                present();
                last_present = now;
                changed = false;
            }
        }
        for (auto& h : held) events::button(h.button, false);
        held.clear();
        return 0;
    }
};

// Only the display the environment names: SDL would otherwise fall back to an
// off-screen driver and "open" a window nobody sees.
bool pick_driver() {
    // An empty variable counts as unset. With both set, SDL tries Wayland first and then X11.
    const char* d = getenv("DISPLAY");
    const char* w = getenv("WAYLAND_DISPLAY");
    if (w && *w) SDL_SetHint(SDL_HINT_VIDEODRIVER, d && *d ? "wayland,x11" : "wayland");
    else if (d && *d) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    else return false;
    return true;
}

// A display server that has just started may refuse its first clients for a
// few seconds: the window waits this long for it before giving up.
constexpr int display_wait_ms = 10000, display_retry_ms = 250;

std::string display_name() {
    const char* w = getenv("WAYLAND_DISPLAY");
    const char* d = getenv("DISPLAY");
    if (w && *w) return std::string("WAYLAND_DISPLAY=") + w;
    return std::string("DISPLAY=") + (d ? d : "");
}

bool display_there() {
    static int usable = -1;
    if (usable < 0) {
        usable = 0;
        if (pick_driver()) {
            std::string error;
            for (int waited = 0;; waited += display_retry_ms) {
                if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
                    usable = 1;
                    SDL_QuitSubSystem(SDL_INIT_VIDEO);
                    break;
                }
                error = SDL_GetError();
                if (waited == 0)
                    fprintf(stderr, "kxhost: window: waiting up to %d s for the display %s (%s)\n",
                            display_wait_ms / 1000, display_name().c_str(), error.c_str());
                if (waited >= display_wait_ms || shutdown_requested()) break;
                SDL_Delay(display_retry_ms);
            }
            if (!usable)
                fprintf(stderr, "kxhost: window: the display %s cannot be opened (%s); no window\n",
                        display_name().c_str(), error.c_str());
        }
    }
    return usable == 1;
}

int run_window() {
    std::string error;
    for (int waited = 0;; waited += display_retry_ms) {
        auto w = std::make_unique<Window>();
        if (w->open(&error)) {
            log("window: %dx%d overlay; press H for the keys", overlay::width, overlay::height);
            return w->run();
        }
        w.reset();  // closes what was opened (SDL_Quit) before the next try
        if (waited == 0)
            log("window: the display %s does not take the window yet (%s); trying again for up to %d s",
                display_name().c_str(), error.c_str(), display_wait_ms / 1000);
        if (waited >= display_wait_ms || shutdown_requested()) break;
        SDL_Delay(display_retry_ms);
    }
    log("window: cannot open a window on the display %s (%s)", display_name().c_str(), error.c_str());
    return 2;
}

machine::FrontendRegistrar frontend({"sdl", display_there, run_window});

// The handler returns an empty string to accept a value. For "2x", strtol stops at the x, so *end
// is not 0 and the text is refused.
OptionRegistrar scale_option({"--window-scale", "N", "window size: N times 720x480 (1 to 4; default from the display)",
                              [](const std::string& a) -> std::string {
                                  char* end = nullptr;
                                  long v = strtol(a.c_str(), &end, 10);
                                  if (a.empty() || *end || v < 1 || v > 4) return "expected 1, 2, 3 or 4";
                                  settings().scale = int(v);
                                  return "";
                              }});
OptionRegistrar title_option({"--window-title", "TEXT", "window title",
                              [](const std::string& a) -> std::string {
                                  if (a.empty()) return "expected a title";
                                  settings().title = a;
                                  return "";
                              }});

}  // namespace
}  // namespace kxh::window
