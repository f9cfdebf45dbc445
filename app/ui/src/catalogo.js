// The text catalogue: the Spanish and English trees, the platform variant (on Windows macOS words
// and key symbols become their Windows forms; on Linux the computer and the file manager are
// named as such and the key symbols written out, since Ctrl is the primary modifier there too),
// and the small path, key and format helpers the screens share.
import es from "./textos/es.js";
import en from "./textos/en.js";

export const CATALOGO = { es, en };

export function plataforma() {
  const p = (typeof navigator !== "undefined" && (navigator.userAgentData?.platform || navigator.platform)) || "";
  if (/^win/i.test(p)) return "windows";
  if (/^mac/i.test(p)) return "mac";
  return "linux";
}

const NOMBRES = [
  ["Ctrl", "⌘"],
  ["Alt", "⌥⌃"],
  ["Shift", "⇧"],
];
const SIMBOLOS = "⌘⌥⌃⇧";
const nombres = (tramo) => NOMBRES.filter(([, s]) => [...s].some((c) => tramo.includes(c))).map(([n]) => n);

// `texto` with macOS key symbols written out; unchanged on macOS.
export function key_label(texto, idioma, plat = plataforma()) {
  if (plat === "mac" || typeof texto !== "string") return texto;
  const tramo = `[${SIMBOLOS}]+`;
  let t = texto.replace(new RegExp(`(${tramo}) clic`, "gu"), "$1clic");
  // A shortcut alone ("⌘,"): the mark after the symbols is its key, not the sentence's.
  const sola = new RegExp(`^(${tramo})([.,;:])$`, "u").exec(t);
  if (sola) return `${nombres(sola[1]).join("+")}+${sola[2]}`;
  t = t.replace(new RegExp(`(^| )(${tramo})(?=[.,;:](?:$| ))`, "gu"), (_, a, r) => a + nombres(r).join("+"));
  t = t.replace(new RegExp(`(${tramo})(?=[^\\s${SIMBOLOS}])`, "gu"), (r) => nombres(r).map((n) => n + "+").join(""));
  t = t.replace(new RegExp(tramo, "gu"), (r) => nombres(r).join("+"));
  return t.replaceAll("↩", "Enter").replaceAll("⌫", idioma === "es" ? "Retroceso" : "Backspace");
}

const PALABRAS = {
  es: [
    ["Ajustes del Sistema", "Configuración de Windows"],
    ["macOS", "Windows"],
    ["Macs", "computadoras"],
    ["Mac", "PC"],
    ["en Finder", "en el Explorador de archivos"],
    ["Finder", "Explorador de archivos"],
  ],
  en: [
    ["System Settings", "Windows Settings"],
    ["macOS", "Windows"],
    ["Macs", "PCs"],
    ["Mac", "PC"],
    ["in Finder", "in File Explorer"],
    ["Finder", "File Explorer"],
  ],
};
// On Linux the computer and the file manager are named as such.
const PALABRAS_LINUX = {
  es: [
    ["de macOS", "del sistema"],
    ["macOS", "El sistema"],
    ["Macs", "computadoras"],
    ["Mac", "computadora"],
    ["en Finder", "en el gestor de archivos"],
    ["Finder", "el gestor de archivos"],
  ],
  en: [
    ["macOS permission", "System permission"],
    ["macOS", "The system"],
    ["Macs", "computers"],
    ["Mac", "computer"],
    ["in Finder", "in the file manager"],
    ["Finder", "the file manager"],
  ],
};
const entera = (p) => new RegExp(`(?<![\\p{L}\\p{N}])${p.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}(?![\\p{L}\\p{N}])`, "gu");
const regla = (tabla) => Object.fromEntries(Object.entries(tabla).map(([k, l]) => [k, l.map(([a, b]) => [entera(a), b])]));
const REEMPLAZOS = { windows: regla(PALABRAS), linux: regla(PALABRAS_LINUX) };

function reescribir(valor, idioma, plat) {
  if (typeof valor === "string") {
    let t = valor;
    for (const [re, b] of REEMPLAZOS[plat]?.[idioma] ?? []) t = t.replace(re, b);
    return key_label(t, idioma, plat);
  }
  if (typeof valor === "function") {
    const f = (...a) => reescribir(valor(...a), idioma, plat);
    Object.defineProperty(f, "length", { value: valor.length });
    return f;
  }
  if (Array.isArray(valor)) return valor.map((v) => reescribir(v, idioma, plat));
  if (valor && typeof valor === "object" && !(valor instanceof RegExp)) {
    return Object.fromEntries(Object.entries(valor).map(([k, v]) => [k, reescribir(v, idioma, plat)]));
  }
  return valor;
}

const WINDOWS_FIJOS = {
  es: {
    accion: "Revisa que tu usuario de Windows pueda abrir esa carpeta: clic derecho › Propiedades › Seguridad.",
    sinConector:
      "El conector de Premiere no está instalado. Toca «Instalar el conector» y acepta en Creative Cloud. Tu corte quedó guardado y no se perdió nada: entra solo en Premiere cuando lo abras.",
  },
  en: {
    accion: "Check that your Windows user can open that folder: right-click › Properties › Security.",
    sinConector:
      "The Premiere connector isn't installed. Click “Install the connector” and accept in Creative Cloud. Your cut is saved and nothing was lost: it goes into Premiere on its own when you open it.",
  },
};

const LINUX_FIJOS = {
  es: {
    accion: "Revisa que tu usuario pueda abrir esa carpeta (sus permisos) y que el disco esté montado.",
    permisoDisco: "Si Quelmora no puede leer un disco, revisa que esté montado y que tu usuario pueda abrirlo.",
  },
  en: {
    accion: "Check that your user can open that folder (its permissions) and that the drive is mounted.",
    permisoDisco: "If Quelmora can't read a drive, check that it is mounted and that your user can open it.",
  },
};

export function windows_texts(idioma, plat = "windows") {
  const t = reescribir(CATALOGO[idioma], idioma, plat);
  if (plat === "windows") {
    t.abrir.nada.permiso.accion = WINDOWS_FIJOS[idioma].accion;
    t.permisoDisco = "";
    t.mesa.exportar.sinConector = WINDOWS_FIJOS[idioma].sinConector;
  } else if (plat === "linux") {
    t.abrir.nada.permiso.accion = LINUX_FIJOS[idioma].accion;
    t.permisoDisco = LINUX_FIJOS[idioma].permisoDisco;
  }
  return t;
}

const hechos = new Map();
// The tree of `idioma` as this platform shows it, made once per run.
export function texts_for(idioma, plat = plataforma()) {
  const lengua = idioma === "en" ? "en" : "es";
  if (plat === "mac") return CATALOGO[lengua];
  const clave = `${plat}:${lengua}`;
  if (!hechos.has(clave)) hechos.set(clave, windows_texts(lengua, plat));
  return hechos.get(clave);
}

// Keys: Ctrl is primary off macOS.
export function modificador_primario(e, plat = plataforma()) {
  const primario = plat === "mac" ? e.metaKey : e.ctrlKey;
  const secundario = plat === "mac" ? e.ctrlKey : e.metaKey;
  return primario && !secundario && !e.altKey;
}
const NO_TEXTO = new Set(["button", "checkbox", "color", "file", "image", "radio", "range", "reset", "submit"]);
export function es_campo_de_texto(el) {
  if (!el) return false;
  if (el.tagName === "TEXTAREA" || el.isContentEditable) return true;
  return el.tagName === "INPUT" && !NO_TEXTO.has((el.type || "text").toLowerCase());
}

// Paths: on Windows "/" and "\" both separate, elsewhere only "/".
const sep = (plat) => (plat === "windows" ? /[\\/]/ : /\//);
export function nombre_base(ruta, plat = plataforma()) {
  const partes = sin_separador_final(ruta, plat).split(sep(plat));
  return partes[partes.length - 1];
}
export function sin_separador_final(ruta, plat = plataforma()) {
  let r = ruta;
  while (r.length > 1 && sep(plat).test(r[r.length - 1]) && !(plat === "windows" && /^[A-Za-z]:[\\/]$/.test(r))) r = r.slice(0, -1);
  return r;
}
export function carpeta_de(ruta, plat = plataforma()) {
  const r = sin_separador_final(ruta, plat);
  const m = [...r.matchAll(plat === "windows" ? /[\\/]/g : /\//g)];
  if (!m.length) return "/";
  const padre = r.slice(0, m[m.length - 1].index);
  if (plat === "windows" && /^[A-Za-z]:$/.test(padre)) return padre + "\\";
  return padre || "/";
}
export function unir(carpeta, nombre, plat = plataforma()) {
  if (plat === "windows") return /[\\/]$/.test(carpeta) ? carpeta + nombre : carpeta + "\\" + nombre;
  return carpeta.endsWith("/") ? carpeta + nombre : carpeta + "/" + nombre;
}
export function es_absoluta(ruta, plat = plataforma()) {
  if (plat === "windows") return /^[A-Za-z]:[\\/]/.test(ruta) || /^[\\/]{2}/.test(ruta) || ruta.startsWith("/");
  return ruta.startsWith("/");
}
export function nombre_seguro(nombre, plat = plataforma()) {
  if (plat === "windows") return nombre.replace(/[\\/:*?"<>|]/g, "-").replace(/[. ]+$/, "");
  return nombre.replace(/[/:]/g, "-");
}

// Formats.
export const locale_de = (idioma) => (idioma === "es" ? "es-AR" : "en-US");
export function numero(n, idioma, opciones) {
  return new Intl.NumberFormat(locale_de(idioma), opciones).format(n);
}
