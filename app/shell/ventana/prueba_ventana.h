// The window's self-check, run with `--prueba-ventana <folder>` by the window test under a virtual
// display: once the page has loaded it checks the page and the policy, hides the window by closing
// it, waits for a second start to show it again, writes <folder>/informe.json and a snapshot
// <folder>/ventana.png, and quits. Nothing of it runs in a normal start.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nucleo/aplicacion.h"

namespace quelmora {

class PruebaVentana {
 public:
  PruebaVentana(std::string carpeta, Aplicacion& app) : carpeta_(std::move(carpeta)), app_(app) {}
  void preparar(GtkWindow* ventana, WebKitWebView* vista);
  void navegacion_rechazada(const std::string& uri) { rechazadas_.push_back(uri); }
  void cerrada();
  void mostrada();

 private:
  std::string carpeta_;
  Aplicacion& app_;
  GtkWindow* ventana_ = nullptr;
  WebKitWebView* vista_ = nullptr;
  nlohmann::json informe_ = nlohmann::json::object();
  std::vector<std::string> rechazadas_;
  bool empezada_ = false;
  bool esperando_ = false;

  void js(const std::string& cuerpo, std::function<void(std::string)> luego);
  void despues(int ms, std::function<void()> f);
  void escribir();
  void empezar();
  void tamanos(std::function<void()> luego);
  void tamano_elegido(std::size_t i, std::function<void()> luego);
  nlohmann::json menus_de_la_barra() const;
};

}  // namespace quelmora
