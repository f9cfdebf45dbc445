/*
 * Runs a scripted check of the live window and gathers its findings in informe_. Once the first
 * page load finishes, empezar() works through a chain in which a step starts the next from its own
 * callback: js() for scripts run in the page, despues() for timed waits, so the main loop keeps
 * turning in between. The chain ends by closing the window; the shell then calls cerrada() and, on
 * a second start, mostrada(), which write the report and end the application. preparar() has to
 * come before the page is loaded, because it stores the widgets and connects the load signal.
 */
#include "prueba_ventana.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "nucleo/contexto.h"

namespace quelmora {

using nlohmann::json;

namespace {
// Carries the callback through the C API's untyped user data. js() allocates it and the completion
// handler deletes it.
struct Llamada {
  std::function<void(std::string)> luego;
};
struct Tarea {
  std::function<void()> f;
};
}  // namespace

// The body runs as that of an async function, so scripts can use await and hand back a value with
// return. `luego` gets the result as text on success and "error: ..." on failure, so the chain
// goes on either way and callers must expect text that is not JSON.
void PruebaVentana::js(const std::string& cuerpo, std::function<void(std::string)> luego) {
  webkit_web_view_call_async_javascript_function(
      vista_, cuerpo.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* o, GAsyncResult* r, gpointer d) {
        auto* l = static_cast<Llamada*>(d);
        GError* e = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(o), r, &e);
        std::string t;
        if (v) {
          // The string is newly allocated and ours to free; a null one becomes an empty text, and
          // g_free accepts null.
          gchar* s = jsc_value_to_string(v);
          t = s ? s : "";
          g_free(s);
          g_object_unref(v);
        } else {
          t = std::string("error: ") + (e ? e->message : "?");
        }
        if (e) g_error_free(e);
        l->luego(t);
        delete l;
      },
      new Llamada{std::move(luego)});
}

// Runs `f` once on the main loop, no sooner than `ms` milliseconds from now. G_SOURCE_REMOVE keeps
// the timer from firing again, which matters because its task has just been deleted.
void PruebaVentana::despues(int ms, std::function<void()> f) {
  g_timeout_add(ms, [](gpointer d) -> gboolean {
    auto* t = static_cast<Tarea*>(d);
    t->f();
    delete t;
    return G_SOURCE_REMOVE;
  }, new Tarea{std::move(f)});
}

// Rewrites the whole report with the refused navigations known by now. The temporary stream closes
// at the end of the statement, so the file is complete before the caller goes on.
void PruebaVentana::escribir() {
  informe_["rechazadas"] = rechazadas_;
  std::ofstream(carpeta_ + "/informe.json") << informe_.dump(2);
}

void PruebaVentana::preparar(GtkWindow* ventana, WebKitWebView* vista) {
  ventana_ = ventana;
  vista_ = vista;
  // The signal fires at several stages of a load, and again for the reload in tamanos(); empezada_
  // keeps the later ones from starting a second run.
  g_signal_connect(vista, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                     if (e == WEBKIT_LOAD_FINISHED) static_cast<PruebaVentana*>(d)->empezar();
                   }),
                   this);
}

// The menu bar above the page: each menu's title and its items' labels ("-" a separator), with
// the shell's own action of an item after a "|".
json PruebaVentana::menus_de_la_barra() const {
  json r = json::array();
  GtkWidget* caja = gtk_bin_get_child(GTK_BIN(ventana_));
  if (!GTK_IS_BOX(caja)) return r;
  GList* hijos = gtk_container_get_children(GTK_CONTAINER(caja));
  // Relies on the bar being the first child of the window's box, as crear_ventana packs it.
  // Anything else there gives an empty array.
  GtkWidget* barra = hijos && GTK_IS_MENU_BAR(hijos->data) ? GTK_WIDGET(hijos->data) : nullptr;
  // Frees only the list's cells; the widgets still belong to their container.
  g_list_free(hijos);
  if (!barra) return r;
  GList* menus = gtk_container_get_children(GTK_CONTAINER(barra));
  for (GList* m = menus; m; m = m->next) {
    json items = json::array();
    GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(m->data));
    GList* its = sub ? gtk_container_get_children(GTK_CONTAINER(sub)) : nullptr;
    for (GList* i = its; i; i = i->next) {
      if (GTK_IS_SEPARATOR_MENU_ITEM(i->data)) {
        items.push_back("-");
        continue;
      }
      // menu_de attaches this only to items that have a shell action. An item labelled "Salir"
      // with the action "salir" is reported as "Salir|salir".
      const char* sistema = static_cast<const char*>(g_object_get_data(G_OBJECT(i->data), "sistema"));
      items.push_back(std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(i->data))) + (sistema ? std::string("|") + sistema : ""));
    }
    g_list_free(its);
    r.push_back({{"titulo", gtk_menu_item_get_label(GTK_MENU_ITEM(m->data))}, {"items", items}});
  }
  g_list_free(menus);
  return r;
}

namespace {

// The settings screen's heading: opened from the sidebar when it is not on screen yet.
constexpr const char* ENCABEZADO = R"(
  for (let i = 0; i < 300; i++) {
    const h = document.querySelector('[data-pantalla="prefs"] h2');
    if (h) return h;
    if (document.querySelector("main[data-motor]")?.dataset.motor)
      [...document.querySelectorAll("aside .pie-barra .entrada")].find((b) => b.textContent.includes("Preferencias"))?.click();
    await new Promise((ok) => setTimeout(ok, 100));
  }
  return null;)";

// The values of the settings screen's size select, in its order.
constexpr const char* TAMANOS[] = {"0.9", "1", "1.15", "1.3"};

// The heading's height as drawn: its CSS height times the view's width in pixels over the page's
// width in CSS pixels.
double dibujado(WebKitWebView* vista, const std::string& medida) {
  // A height of 30 in a page 1024 CSS pixels wide, shown in a view 1280 wide, gives 30 * 1280 /
  // 1024 = 37.5. Bad JSON, or the "{}" a script returns when the heading is missing, gives 0,
  // which also avoids dividing by zero.
  const auto m = json::parse(medida, nullptr, false);
  if (!m.is_object() || !m.value("ancho", 0.0)) return 0;
  return m.value("alto", 0.0) * gtk_widget_get_allocated_width(GTK_WIDGET(vista)) / m.value("ancho", 0.0);
}

}  // namespace

// Takes one size per call and calls itself with the next index from the script's callback; past
// the last entry it hands over to `luego`.
void PruebaVentana::tamano_elegido(std::size_t i, std::function<void()> luego) {
  if (i == std::size(TAMANOS)) return luego();
  const std::string valor = TAMANOS[i];
  // The inner async function keeps the polling code's return from ending the whole script. The
  // value is set through the prototype's setter, past any override on the element itself, and the
  // bubbling event lets handlers higher in the page hear the change.
  js(std::string("const h = await (async () => {") + ENCABEZADO + R"(})();
       const s = document.querySelector('[data-pantalla="prefs"] select[name="tamano"]');
       if (!h || !s) return "{}";
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(s, ")" + valor + R"(");
       s.dispatchEvent(new Event("change", {bubbles: true}));
       await new Promise((ok) => setTimeout(ok, 600));
       return JSON.stringify({alto: h.getBoundingClientRect().height, ancho: window.innerWidth});)",
     [this, i, luego](std::string t) {
       // Both arrays grow together, a failed measurement counting as 0, so position k in each
       // belongs to TAMANOS[k].
       informe_["tamanos"]["dibujado"].push_back(dibujado(vista_, t));
       informe_["tamanos"]["zoom"].push_back(webkit_web_view_get_zoom_level(vista_));
       tamano_elegido(i + 1, luego);
     });
}

// Each size chosen on the settings screen, then a start with the last one stored: the view's zoom
// is set back to 1 and the page loaded again, and the page must apply the size by itself.
void PruebaVentana::tamanos(std::function<void()> luego) {
  informe_["tamanos"] = {{"dibujado", json::array()}, {"zoom", json::array()}};
  tamano_elegido(0, [this, luego] {
    webkit_web_view_set_zoom_level(vista_, 1.0);
    webkit_web_view_reload(vista_);
    // The wait lets the reload replace the old page, so that the heading measured is the new
    // one's.
    despues(1500, [this, luego] {
      js(std::string("const h = await (async () => {") + ENCABEZADO + R"(})();
           if (!h) return "{}";
           await new Promise((ok) => setTimeout(ok, 600));
           return JSON.stringify({alto: h.getBoundingClientRect().height, ancho: window.innerWidth});)",
         [this, luego](std::string t) {
           informe_["tamanos"]["al_inicio"] = {{"dibujado", dibujado(vista_, t)}, {"zoom", webkit_web_view_get_zoom_level(vista_)}};
           // Puts the size back to "1", so the steps that follow do not run at 1.3.
           js(R"(const s = document.querySelector('[data-pantalla="prefs"] select[name="tamano"]');
                 Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(s, "1");
                 s.dispatchEvent(new Event("change", {bubbles: true}));
                 await new Promise((ok) => setTimeout(ok, 600));
                 return "ok";)",
              [luego](std::string) { luego(); });
         });
    });
  });
}

void PruebaVentana::empezar() {
  if (empezada_) return;
  empezada_ = true;
  // 1. The page came up, the first run's language was chosen, and its start-up query reached the engine.
  js(R"(
    for (let i = 0; i < 300; i++) {
      document.querySelector('button[data-idioma="es"]')?.click();
      const m = document.querySelector("main[data-motor]");
      if (m && m.dataset.motor) return JSON.stringify({titulo: document.title, motor: m.dataset.motor, uri: location.href});
      await new Promise(ok => setTimeout(ok, 100));
    }
    return JSON.stringify({titulo: document.title, motor: "", uri: location.href});)",
     [this](std::string t) {
       // Parsing without exceptions matters here: this runs inside a GLib callback, and a throw
       // would have to cross C frames.
       informe_["pagina"] = json::parse(t, nullptr, false);
       // 2. Inline and remote scripts, and the version through invoke.
       js(R"(
         const v = [];
         document.addEventListener("securitypolicyviolation", e => v.push(e.violatedDirective));
         const s = document.createElement("script"); s.textContent = "window.__enLinea = 1"; document.body.appendChild(s);
         const r = document.createElement("script"); r.src = "http://127.0.0.1:9/remoto.js"; document.body.appendChild(r);
         await new Promise(ok => setTimeout(ok, 700));
         const eventos = await window.quelmora.invoke("motor_consultar", {args: ["version"]});
         const ver = eventos.find(e => e.tipo === "resultado");
         const q = window.quelmora, res = (p) => p.then(() => "ok", (e) => String(e));
         const puertas = [await res(q.invoke("plugin:webview|set_webview_zoom", {value: 1.25})),
                          await res(q.invoke("plugin:notification|notify", {title: "Quelmora", body: "prueba"})),
                          await res(q.invoke("plugin:process|exit", {})), await res(q.invoke("salir", {}))];
         return JSON.stringify({enLinea: window.__enLinea === 1, remoto: typeof window.__remoto !== "undefined", violaciones: v, contrato: ver && ver.contrato, puertas});)",
          [this](std::string t) {
            informe_["scripts"] = json::parse(t, nullptr, false);
            // Shows whether the page's request for 1.25 reached the view, so it must be read
            // before the zoom is set back to 1 below.
            informe_["zoom"] = webkit_web_view_get_zoom_level(vista_);
            informe_["menus"] = menus_de_la_barra();
            webkit_web_view_set_zoom_level(vista_, 1.0);
            // 3. A payload that holds "</script>" arrives as data.
            js(R"(
              window.__vistos = [];
              await window.quelmora.listen("prueba:carga", e => window.__vistos.push(e.payload));
              return "ok";)",
               [this](std::string) {
                 // Sent only after the page's listen() has been awaited, so the event cannot
                 // arrive before its listener.
                 app_.anfitrion->emitir("prueba:carga", R"({"texto": "</script><script>window.__roto = 1</script>\"'`${x}"})");
                 despues(500, [this] {
                   js(R"(return JSON.stringify({vistos: window.__vistos, roto: typeof window.__roto !== "undefined"});)",
                      [this](std::string t) {
                        informe_["carga"] = json::parse(t, nullptr, false);
                        // 4. A navigation off the scheme.
                        js(R"(const a = document.createElement("a"); a.href = "http://example.com/fuera"; document.body.appendChild(a); a.click();
                              const w = window.open("https://example.com/ventana"); return JSON.stringify({ventana_abierta: !!w});)", [this](std::string t) {
                          informe_["navegar"] = json::parse(t, nullptr, false);
                          // Leaves time for the policy handler to refuse both attempts and record
                          // them through navegacion_rechazada().
                          despues(700, [this] {
                            const char* u = webkit_web_view_get_uri(vista_);
                            informe_["uri_tras_navegar"] = u ? u : "";
                            tamanos([this] {
                            // 5. The smallest size.
                            gtk_window_resize(ventana_, 300, 300);
                            // Resizing is asynchronous; the size read after the wait is what the
                            // window really got, with its minimum size hint applied.
                            despues(500, [this] {
                              int w = 0, h = 0;
                              gtk_window_get_size(ventana_, &w, &h);
                              informe_["tamano_minimo"] = {w, h};
                              // 6. The snapshot, then the close.
                              gtk_window_resize(ventana_, 1280, 800);
                              despues(500, [this] {
                                // A C callback cannot capture, so the object travels as user data.
                                // Without a surface "captura" is left out, and the window is
                                // closed all the same so that the run can go on.
                                webkit_web_view_get_snapshot(
                                    vista_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                    [](GObject* o, GAsyncResult* r, gpointer d) {
                                      auto* p = static_cast<PruebaVentana*>(d);
                                      cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(o), r, nullptr);
                                      if (s) {
                                        p->informe_["captura"] =
                                            cairo_surface_write_to_png(s, (p->carpeta_ + "/ventana.png").c_str()) ==
                                            CAIRO_STATUS_SUCCESS;
                                        cairo_surface_destroy(s);
                                      }
                                      gtk_window_close(p->ventana_);
                                    },
                                    this);
                              });
                            });
                            });
                          });
                        });
                      });
                 });
               });
          });
     });
}

// Called by the window's close handler. The flag is set and the report written before the file
// "oculta" appears, so a second start made on seeing that file finds the check ready for it.
void PruebaVentana::cerrada() {
  despues(300, [this] {
    informe_["visible_tras_cerrar"] = static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(ventana_)));
    esperando_ = true;
    escribir();
    std::ofstream(carpeta_ + "/oculta");
    // Without a second start in 30 s, the check ends anyway.
    despues(30000, [this] {
      // mostrada() clears the flag, which turns this late timer into a no-op. Both run on the main
      // loop, so no lock is needed.
      if (!esperando_) return;
      esperando_ = false;
      escribir();
      g_application_quit(g_application_get_default());
    });
  });
}

// Activations count only while the check waits for one. The report is written before the signal,
// since the process may end soon after it.
void PruebaVentana::mostrada() {
  if (!esperando_) return;
  esperando_ = false;
  informe_["visible_tras_segundo_inicio"] = static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(ventana_)));
  escribir();
  // The end comes as a system's quit does: SIGTERM goes through the exit handling of the jobs.
  ::kill(::getpid(), SIGTERM);
}

}  // namespace quelmora
