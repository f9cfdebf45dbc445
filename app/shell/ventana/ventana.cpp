// quelmora: the desktop application. A GTK 3 application with one WebKitGTK window showing the
// packaged interface on the "quelmora" scheme (registered secure, its content policy sent as a
// response header, site data in the application data folder). The page reaches the shell through
// the script-message handler "quelmora" (answered through its reply) and hears the shell's events
// by `window.__quelmoraEvento(nombre, carga)`, called with its arguments as data. Closing hides
// the window; SIGTERM and SIGINT go through the exit handling of the engine jobs; a second start
// shows the window of the first.
#include <arpa/inet.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/actualizacion.h"
#include "base/base_motor.h"
#include "base/instalador.h"
#include "filas/shell.h"
#include "medios/consultas.h"
#include "nucleo/comandos.h"
#include "nucleo/conector.h"
#include "nucleo/contexto.h"
#include "nucleo/ficha.h"
#include "nucleo/pagina_json.h"
#include "nucleo/trabajos.h"
#include "prueba_ventana.h"
#include "videos/videos.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace quelmora {

namespace {

bool otros_comandos(Aplicacion& app, const std::string& comando, const json& args, Responder& r);

// Runs `f` on the main loop.
template <class F>
void en_el_bucle(F f) {
  auto* caja = new std::function<void()>(std::move(f));
  g_main_context_invoke(
      nullptr,
      [](gpointer d) -> gboolean {
        auto* c = static_cast<std::function<void()>*>(d);
        (*c)();
        delete c;
        return G_SOURCE_REMOVE;
      },
      caja);
}

}  // namespace

struct Escritorio : Anfitrion {
  GtkApplication* gapp = nullptr;
  GtkWindow* ventana = nullptr;
  WebKitWebView* vista = nullptr;
  GtkWidget* barra = nullptr;  // the menu bar built from the page's description
  Aplicacion app;
  Contexto contexto;
  int escucha = -1;
  bool pantalla_completa = false;
  bool reiniciar = false;
  PruebaVentana* prueba = nullptr;

  bool emitir(const std::string& evento, const std::string& carga) override {
    en_el_bucle([this, evento, carga] {
      if (!vista) return;
      GVariantDict d;
      g_variant_dict_init(&d, nullptr);
      g_variant_dict_insert(&d, "nombre", "s", evento.c_str());
      g_variant_dict_insert(&d, "carga", "s", carga.c_str());
      webkit_web_view_call_async_javascript_function(vista, "window.__quelmoraEvento(nombre, carga);", -1,
                                                     g_variant_dict_end(&d), nullptr, nullptr, nullptr, nullptr,
                                                     nullptr);
    });
    return true;
  }
  void salir(int codigo) override {
    en_el_bucle([this] { g_application_quit(G_APPLICATION(gapp)); });
  }

  // The exit request: the jobs decide whether it goes ahead now.
  void pedir_salida() {
    if (stop_jobs_on_exit(app)) g_application_quit(G_APPLICATION(gapp));
  }

  void mostrar() {
    if (!ventana) return;
    gtk_widget_show(GTK_WIDGET(ventana));
    gtk_window_present(ventana);
  }
};

namespace {

Escritorio* V = nullptr;

// Packaged files on the scheme, with the content policy as a header; only the app's own host.
void servir_esquema(WebKitURISchemeRequest* pedido, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(pedido);
  std::string u(uri);
  const std::string origen = std::string(ORIGEN) + "/";
  std::optional<Servido> s;
  if (u.starts_with(origen)) {
    std::string ruta = u.substr(origen.size() - 1);
    if (auto q = ruta.find_first_of("?#"); q != std::string::npos) ruta.resize(q);
    s = servir(V->contexto, ruta);
  }
  if (!s) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no encontrado");
    webkit_uri_scheme_request_finish_error(pedido, e);
    g_error_free(e);
    return;
  }
  auto* cuerpo = new std::string(std::move(s->cuerpo));
  GInputStream* flujo = g_memory_input_stream_new_from_data(cuerpo->data(), static_cast<gssize>(cuerpo->size()),
                                                            [](gpointer) {});
  g_object_set_data_full(G_OBJECT(flujo), "cuerpo", cuerpo, [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(flujo, static_cast<gint64>(cuerpo->size()));
  webkit_uri_scheme_response_set_content_type(r, s->tipo.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Security-Policy", V->contexto.politica.c_str());
  soup_message_headers_append(h, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(r, h);
  webkit_uri_scheme_response_set_status(r, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(pedido, r);
  g_object_unref(r);
  g_object_unref(flujo);
}

bool en_el_esquema(const char* uri) { return uri && std::string(uri).starts_with(std::string(ORIGEN) + "/"); }

// What a menu item does: the shell's own items here, the rest told to the page.
void al_elegir(GtkMenuItem* item, gpointer) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "id"));
  const char* sistema = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "sistema"));
  const std::string s = sistema ? sistema : "";
  if (s == "salir") return V->pedir_salida();  // the exit hold, as a quit from the system
  if (s == "ocultar" || s == "cerrar") return gtk_widget_hide(GTK_WIDGET(V->ventana));
  if (s == "ocultarOtros" || s == "mostrarTodo") return;
  if (s == "minimizar") return gtk_window_iconify(V->ventana);
  if (s == "pantallaCompleta") {
    return V->pantalla_completa ? gtk_window_unfullscreen(V->ventana) : gtk_window_fullscreen(V->ventana);
  }
  if (s == "acerca") {
    gtk_show_about_dialog(V->ventana, "program-name", NOMBRE, "version", VERSION, nullptr);
    return;
  }
  static const std::map<std::string, const char*> EDICION = {
      {"deshacer", WEBKIT_EDITING_COMMAND_UNDO}, {"rehacer", WEBKIT_EDITING_COMMAND_REDO},
      {"cortar", WEBKIT_EDITING_COMMAND_CUT},    {"copiar", WEBKIT_EDITING_COMMAND_COPY},
      {"pegar", WEBKIT_EDITING_COMMAND_PASTE},   {"seleccionarTodo", WEBKIT_EDITING_COMMAND_SELECT_ALL}};
  if (auto it = EDICION.find(s); it != EDICION.end()) return webkit_web_view_execute_editing_command(V->vista, it->second);
  if (id) V->emitir("menu:elegido", json({{"id", id}}).dump());
}

// "CmdOrCtrl+N" -> the accelerator's label; the page keeps handling the keys itself.
void poner_atajo(GtkWidget* item, const std::string& atajo) {
  std::string a = atajo;
  for (const char* p : {"CmdOrCtrl+", "Ctrl+"})
    if (a.starts_with(p)) a = "<Control>" + a.substr(std::strlen(p));
  guint tecla = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(a.c_str(), &tecla, &mods);
  if (tecla) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), tecla, mods);
}

GtkWidget* menu_de(const json& items) {
  GtkWidget* m = gtk_menu_new();
  for (const auto& it : items) {
    if (!it.is_object()) continue;
    GtkWidget* i;
    if (it.value("separador", false)) {
      i = gtk_separator_menu_item_new();
    } else {
      i = gtk_menu_item_new_with_label(it.value("texto", std::string()).c_str());
      if (it.contains("items") && it["items"].is_array()) {
        // A submenu entry carries its own entries and is never chosen itself.
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(i), menu_de(it["items"]));
        gtk_menu_shell_append(GTK_MENU_SHELL(m), i);
        continue;
      }
      g_object_set_data_full(G_OBJECT(i), "id", g_strdup(it.value("id", std::string()).c_str()), g_free);
      if (it.contains("sistema") && it["sistema"].is_string())
        g_object_set_data_full(G_OBJECT(i), "sistema", g_strdup(it["sistema"].get<std::string>().c_str()), g_free);
      if (it.contains("atajo") && it["atajo"].is_string()) poner_atajo(i, it["atajo"]);
      gtk_widget_set_sensitive(i, it.value("activo", true));
      g_signal_connect(i, "activate", G_CALLBACK(al_elegir), nullptr);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(m), i);
  }
  gtk_widget_show_all(m);
  return m;
}

void poner_menus(const json& menus) {
  GList* hijos = gtk_container_get_children(GTK_CONTAINER(V->barra));
  for (GList* h = hijos; h; h = h->next) gtk_widget_destroy(GTK_WIDGET(h->data));
  g_list_free(hijos);
  for (const auto& m : menus) {
    if (!m.is_object()) continue;
    GtkWidget* titulo = gtk_menu_item_new_with_label(m.value("titulo", std::string()).c_str());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(titulo), menu_de(m.value("items", json::array())));
    gtk_menu_shell_append(GTK_MENU_SHELL(V->barra), titulo);
  }
  gtk_widget_show_all(V->barra);
}

// Framework operations behind the gate list.
Respuesta operacion(const std::string& orden, const json& args) {
  if (auto no = rechazo_de_puerta(V->contexto, orden, args)) return *no;
  if (orden == "plugin:opener|open_url") {
    const std::string url = args["url"];
    GError* e = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &e)) {
      std::string t = e ? e->message : "no se pudo abrir";
      if (e) g_error_free(e);
      return {false, t};
    }
    return {true, "null"};
  }
  if (orden == "plugin:opener|reveal_item_in_dir") {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    const json rutas = args.contains("paths") ? args["paths"] : json::array({filas::shell::ruta_o_vacia(args)});
    for (const auto& r : rutas) {
      if (!r.is_string()) continue;
      gchar* uri = g_filename_to_uri(r.get<std::string>().c_str(), nullptr, nullptr);
      if (uri) g_variant_builder_add(&b, "s", uri);
      g_free(uri);
    }
    g_dbus_connection_call(g_application_get_dbus_connection(G_APPLICATION(V->gapp)), "org.freedesktop.FileManager1",
                           "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(ass)", &b, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
    return {true, "null"};
  }
  if (orden == "plugin:notification|notify") {
    GNotification* n = g_notification_new(args.value("title", std::string(NOMBRE)).c_str());
    if (args.contains("body") && args["body"].is_string()) g_notification_set_body(n, args["body"].get<std::string>().c_str());
    g_application_send_notification(G_APPLICATION(V->gapp), nullptr, n);
    g_object_unref(n);
    return {true, "null"};
  }
  if (orden == "plugin:notification|is_permission_granted" || orden == "plugin:notification|request_permission")
    return {true, orden.ends_with("granted") ? "true" : "\"granted\""};
  if (orden == "plugin:window|request_user_attention") {
    // The urgency hint, for either level; it goes when the window takes the focus.
    if (!gtk_window_is_active(V->ventana)) gtk_window_set_urgency_hint(V->ventana, TRUE);
    return {true, "null"};
  }
  if (orden == "plugin:webview|set_webview_zoom") {
    if (args.contains("value") && args["value"].is_number()) webkit_web_view_set_zoom_level(V->vista, args["value"].get<double>());
    return {true, "null"};
  }
  if (orden == "plugin:process|restart") {
    V->reiniciar = true;
    V->pedir_salida();
    return {true, "null"};
  }
  if (orden == "plugin:menu|set") {
    if (args.contains("menus") && args["menus"].is_array()) poner_menus(args["menus"]);
    return {true, "null"};
  }
  if (orden == "plugin:menu|popup") {
    // At the page point, already scaled by the page's size; the menu lives until it closes.
    GtkWidget* m = menu_de(args.value("items", json::array()));
    g_signal_connect(m, "deactivate", G_CALLBACK(+[](GtkMenuShell* w, gpointer) {
                       g_idle_add([](gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); return G_SOURCE_REMOVE; }, w);
                     }),
                     nullptr);
    GdkRectangle r{args.value("x", 0), args.value("y", 0), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(m), gtk_widget_get_window(GTK_WIDGET(V->vista)), &r, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
    return {true, "null"};
  }
  if (orden == "plugin:app|version") return {true, json(VERSION).dump()};
  if (orden == "plugin:app|name") return {true, json(NOMBRE).dump()};
  if (orden == "plugin:dialog|message") {
    GtkWidget* d = gtk_message_dialog_new(V->ventana, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                          args.value("message", std::string()).c_str());
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    return {true, "null"};
  }
  if (orden == "plugin:dialog|open" || orden == "plugin:dialog|save") {
    const bool guardar = orden.ends_with("save");
    const bool carpeta = args.value("directory", false);
    GtkFileChooserNative* d = gtk_file_chooser_native_new(
        nullptr, V->ventana,
        guardar ? GTK_FILE_CHOOSER_ACTION_SAVE : carpeta ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    std::string r = "null";
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
      gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
      if (f) r = json_para_pagina(std::string(f));
      g_free(f);
    }
    g_object_unref(d);
    return {true, r};
  }
  return {false, "operación no permitida: " + orden};
}

// The answer, a string in the context of the message, and both references let go.
void contestar(WebKitScriptMessageReply* respuesta, JSCContext* ctx, const Respuesta& r) {
  JSCValue* v = jsc_value_new_string(ctx, texto_respuesta(r).c_str());
  webkit_script_message_reply_return_value(respuesta, v);
  g_object_unref(v);
  g_object_unref(ctx);
  webkit_script_message_reply_unref(respuesta);
}

// A command from the page. Only the window's own page on the scheme is answered.
gboolean al_mensaje(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* respuesta, gpointer) {
  webkit_script_message_reply_ref(respuesta);
  JSCContext* ctx = JSC_CONTEXT(g_object_ref(jsc_value_get_context(valor)));
  if (!en_el_esquema(webkit_web_view_get_uri(V->vista)) || !jsc_value_is_string(valor)) {
    contestar(respuesta, ctx, {false, "origen no permitido"});
    return TRUE;
  }
  gchar* s = jsc_value_to_string(valor);
  json m = json_de_pagina(s);
  g_free(s);
  if (m.is_discarded() || !m.is_object() || !m.contains("comando") || !m["comando"].is_string()) {
    contestar(respuesta, ctx, {false, "mensaje inválido"});
    return TRUE;
  }
  const std::string comando = m["comando"];
  const json args = m.value("args", json::object());
  if (comando.starts_with("plugin:")) {
    contestar(respuesta, ctx, operacion(comando, args));
    return TRUE;
  }
  Responder r = [respuesta, ctx](Respuesta x) { en_el_bucle([respuesta, ctx, x] { contestar(respuesta, ctx, x); }); };
  if (!invoke_handler(V->app, comando, args, r, otros_comandos)) contestar(respuesta, ctx, {false, comando_desconocido(comando)});
  return TRUE;
}

// Navigations stay on the scheme; an http(s) link the user opens goes to the system instead.
gboolean al_decidir(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo, gpointer) {
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && en_el_esquema(uri)) return FALSE;
  if (V->prueba) V->prueba->navegacion_rechazada(uri ? uri : "");
  if (uri && webkit_navigation_action_is_user_gesture(a) && direccion_abrible(uri))
    g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
  webkit_policy_decision_ignore(d);
  return TRUE;
}

// Files and folders dropped on the window reach the page with their paths and the pointer
// position, as the event "ventana:soltar"; the page's own drop handling goes on as well.
void al_soltar(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* datos, guint, guint, gpointer) {
  gchar** uris = gtk_selection_data_get_uris(datos);
  if (!uris) return;
  json rutas = json::array();
  for (gchar** u = uris; *u; ++u) {
    gchar* r = g_filename_from_uri(*u, nullptr, nullptr);
    if (r) rutas.push_back(std::string(r));
    g_free(r);
  }
  g_strfreev(uris);
  if (rutas.empty()) return;
  V->emitir("ventana:soltar", json_para_pagina(json({{"tipo", "soltar"}, {"rutas", rutas}, {"x", x}, {"y", y}})));
}

// A drag over the window reaches the page as "ventana:soltar" too: `encima` with the point each
// time it moves, `salir` when the drag leaves (or just before its drop). WebKit's own handling
// goes on.
std::pair<gint, gint> punto_arrastre{-1, -1};  // the last point told, so a still pointer tells nothing
// Only a drag that carries files counts: the page's own drags (a picture, a link) tell nothing.
bool lleva_archivos(GdkDragContext* c) {
  for (GList* l = gdk_drag_context_list_targets(c); l; l = l->next) {
    gchar* n = gdk_atom_name(GDK_POINTER_TO_ATOM(l->data));
    const bool uri = n && std::strcmp(n, "text/uri-list") == 0;
    g_free(n);
    if (uri) return true;
  }
  return false;
}
gboolean al_arrastrar(GtkWidget*, GdkDragContext* c, gint x, gint y, guint, gpointer) {
  if (punto_arrastre == std::pair<gint, gint>{x, y} || !lleva_archivos(c)) return FALSE;
  punto_arrastre = {x, y};
  V->emitir("ventana:soltar", json({{"tipo", "encima"}, {"x", x}, {"y", y}}).dump());
  return FALSE;
}
void al_salir_arrastre(GtkWidget*, GdkDragContext* c, guint, gpointer) {
  if (!lleva_archivos(c)) return;
  punto_arrastre = {-1, -1};
  V->emitir("ventana:soltar", json({{"tipo", "salir"}}).dump());
}

gboolean al_cerrar(GtkWidget* w, GdkEvent*, gpointer) {
  if (V->pantalla_completa) {
    // Leave full screen first; hide 700 ms after it is seen off, asking every 50 ms for at most 3 s.
    gtk_window_unfullscreen(V->ventana);
    auto* hasta = new gint64(g_get_monotonic_time() + 3 * G_USEC_PER_SEC);
    g_timeout_add(50, [](gpointer d) -> gboolean {
      auto* limite = static_cast<gint64*>(d);
      if (V->pantalla_completa && g_get_monotonic_time() < *limite) return G_SOURCE_CONTINUE;
      delete limite;
      g_timeout_add(700, [](gpointer) -> gboolean {
        gtk_widget_hide(GTK_WIDGET(V->ventana));
        return G_SOURCE_REMOVE;
      }, nullptr);
      return G_SOURCE_REMOVE;
    }, hasta);
  } else {
    gtk_widget_hide(w);
  }
  if (V->prueba) V->prueba->cerrada();
  return TRUE;  // the window stays; the application keeps running
}

gboolean al_estado(GtkWidget*, GdkEventWindowState* e, gpointer) {
  V->pantalla_completa = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// The runtime check of this start, and the commands of the media side.
base::Comprobacion& comprobacion() {
  static base::Comprobacion* c = [] {
    auto* p = new base::Comprobacion;
    p->esperado = QUELMORA_BASE_DIGEST;
    return p;
  }();
  return *c;
}
bool otros_comandos(Aplicacion& app, const std::string& comando, const json& args, Responder& r) {
  return medios::comandos(app, comando, args, r) || base::comandos(app, comprobacion(), comando, args, r) ||
         base::comandos_instalador(app, comando, args, r) || base::comandos_actualizacion(app, comando, args, r);
}

// Loopback listener of the media server, and the base URL with its token.
void abrir_escucha() { V->escucha = videos::servir_medios(V->app, ORIGEN); }

void crear_ventana(GtkApplication* gapp) {
  auto datos = carpeta_app();
  WebKitWebsiteDataManager* dm =
      datos ? webkit_website_data_manager_new("base-data-directory", (*datos / "webkit").c_str(), "base-cache-directory",
                                              (*datos / "webkit" / "cache").c_str(), nullptr)
            : webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(dm);
  g_object_unref(dm);
  webkit_web_context_register_uri_scheme(ctx, ESQUEMA, servir_esquema, nullptr, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sm, ESQUEMA);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, ESQUEMA);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "quelmora", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::quelmora", G_CALLBACK(al_mensaje), nullptr);

  V->vista = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  g_object_unref(ctx);
  g_signal_connect(V->vista, "decide-policy", G_CALLBACK(al_decidir), nullptr);
  g_signal_connect(V->vista, "drag-data-received", G_CALLBACK(al_soltar), nullptr);
  g_signal_connect(V->vista, "drag-motion", G_CALLBACK(al_arrastrar), nullptr);
  g_signal_connect(V->vista, "drag-leave", G_CALLBACK(al_salir_arrastre), nullptr);

  V->ventana = GTK_WINDOW(gtk_application_window_new(gapp));
  gtk_window_set_title(V->ventana, NOMBRE);
  gtk_window_set_default_size(V->ventana, V->contexto.ventana.ancho, V->contexto.ventana.alto);
  GdkGeometry g{};
  g.min_width = V->contexto.ventana.ancho_minimo;
  g.min_height = V->contexto.ventana.alto_minimo;
  gtk_window_set_geometry_hints(V->ventana, nullptr, &g, GDK_HINT_MIN_SIZE);
  g_signal_connect(V->ventana, "delete-event", G_CALLBACK(al_cerrar), nullptr);
  g_signal_connect(V->ventana, "window-state-event", G_CALLBACK(al_estado), nullptr);
  g_signal_connect(V->ventana, "focus-in-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                     gtk_window_set_urgency_hint(GTK_WINDOW(w), FALSE);
                     return FALSE;
                   }),
                   nullptr);
  GtkWidget* caja = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  V->barra = gtk_menu_bar_new();
  gtk_box_pack_start(GTK_BOX(caja), V->barra, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(caja), GTK_WIDGET(V->vista), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(V->ventana), caja);
  if (V->prueba) V->prueba->preparar(V->ventana, V->vista);
  webkit_web_view_load_uri(V->vista, (std::string(ORIGEN) + PAGINA).c_str());
  gtk_widget_show_all(GTK_WIDGET(V->ventana));
}

// Every start after the first reaches the running one here: the window shows again.
void al_activar(GtkApplication* gapp, gpointer) {
  if (V->ventana) {
    V->mostrar();
    if (V->prueba) V->prueba->mostrada();
    return;
  }
  crear_ventana(gapp);
  // The connector attempt, on its own thread; nothing waits for it.
  LugaresConector l{V->app.recursos, V->app.datos, std::nullopt};
  V->app.lanzar_hilo([l] { install_connector(l); });
}

gboolean al_senal(gpointer) {
  V->pedir_salida();
  return G_SOURCE_CONTINUE;
}

}  // namespace

int run(int argc, char** argv) {
  static Escritorio v;
  V = &v;
  std::optional<std::string> carpeta_prueba;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--prueba-ventana") carpeta_prueba = argv[i + 1];
  v.app.anfitrion = &v;
  v.contexto = generate_context();
  // bin/quelmora -> ../Resources.
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) v.app.recursos = exe.parent_path().parent_path() / "Resources";
  v.app.datos = carpeta_app();
  v.app.base_dir = [] { return base::base_dir(V->app.recursos, V->app.datos); };
  v.app.check_base = [](bool forzar) { return base::check_base(comprobacion(), V->app.recursos, V->app.datos, forzar); };
  abrir_escucha();
  if (carpeta_prueba) v.prueba = new PruebaVentana(*carpeta_prueba, v.app);

  v.gapp = gtk_application_new(IDENTIFICADOR, G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(v.gapp, "activate", G_CALLBACK(al_activar), nullptr);
  g_unix_signal_add(SIGTERM, al_senal, nullptr);
  g_unix_signal_add(SIGINT, al_senal, nullptr);
  // Only the program name reaches GTK: our own options are read above.
  int codigo = g_application_run(G_APPLICATION(v.gapp), 1, argv);
  if (codigo == 0 && v.reiniciar) {
    ::execv("/proc/self/exe", argv);
  }
  return codigo;
}

}  // namespace quelmora

int main(int argc, char** argv) { return quelmora::run(argc, argv); }
