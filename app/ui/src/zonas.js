// Drop zones: an element carrying `data-soltar` under the drop point takes the drop for itself
// (the camera list's own zone, "camaras", leaves it to the frame's routing).
import { plataforma } from "./catalogo.js";

// The zone name under a window point from the shell, or null; the shell's points are in device
// pixels except on macOS.
export function zona_en(x, y, { doc = document, ratio = globalThis.devicePixelRatio || 1, plat = plataforma() } = {}) {
  if (!Number.isFinite(x) || !Number.isFinite(y)) return null;
  const k = plat === "mac" ? 1 : ratio;
  const el = doc.elementFromPoint(x / k, y / k)?.closest?.("[data-soltar]");
  const zona = el?.getAttribute("data-soltar");
  return zona && zona !== "camaras" ? zona : null;
}

// Hands a drop over a zone to it as the window event `soltar-zona`; true when a zone took it.
export function soltar_en_zona(rutas, x, y) {
  const zona = zona_en(x, y);
  if (!zona) return false;
  window.dispatchEvent(new CustomEvent("soltar-zona", { detail: { zona, tipo: "soltar", rutas } }));
  return true;
}
