// Drop zones: an element carrying `data-soltar` under the drop point takes the drop for itself
// (the camera list's own zone, "camaras", leaves it to the frame's routing); and the folder
// picker, the other way folders come in.
import { useEffect, useState } from "react";
import { invoke } from "./puente.js";
import { plataforma } from "./catalogo.js";

// The system folder dialog, several folders by default (`opciones` adds or overrides the dialog's
// options: `title`, `multiple`, `defaultPath`); the chosen paths, [] when closed or failed.
export async function elegir_carpetas(opciones = {}) {
  const r = await invoke("plugin:dialog|open", { options: { directory: true, multiple: true, ...opciones } }).catch(() => null);
  return Array.isArray(r) ? r.filter(Boolean) : r ? [r] : [];
}

// The zone name under a window point from the shell, or null; the shell's points are in device
// pixels except on macOS.
export function zona_en(x, y, { doc = document, ratio = globalThis.devicePixelRatio || 1, plat = plataforma() } = {}) {
  if (!Number.isFinite(x) || !Number.isFinite(y)) return null;
  const k = plat === "mac" ? 1 : ratio;
  const el = doc.elementFromPoint(x / k, y / k)?.closest?.("[data-soltar]");
  const zona = el?.getAttribute("data-soltar");
  return zona && zona !== "camaras" ? zona : null;
}

// A drag over the window (`encima` at a point, or `salir`) told to the screen as `soltar-zona`
// with the zone under the point (null outside every zone): a zone highlights itself, the camera
// list when no zone is under the pointer.
export function arrastre_en(tipo, x, y) {
  const zona = tipo === "encima" ? zona_en(x, y) : null;
  window.dispatchEvent(new CustomEvent("soltar-zona", { detail: { zona, tipo } }));
}

// Whether the camera list's drop highlight shows for a `soltar-zona` detail.
export const resalta_lista = (d) => d?.tipo === "encima" && !d.zona;

// The camera list's drop highlight, on while a drag is over the screen outside every zone.
export function useResalteLista() {
  const [encima, setEncima] = useState(false);
  useEffect(() => {
    const h = (e) => setEncima(resalta_lista(e.detail));
    window.addEventListener("soltar-zona", h);
    return () => window.removeEventListener("soltar-zona", h);
  }, []);
  return encima;
}

// Hands a drop over a zone to it as the window event `soltar-zona`; true when a zone took it.
export function soltar_en_zona(rutas, x, y) {
  const zona = zona_en(x, y);
  if (!zona) return false;
  window.dispatchEvent(new CustomEvent("soltar-zona", { detail: { zona, tipo: "soltar", rutas } }));
  return true;
}
