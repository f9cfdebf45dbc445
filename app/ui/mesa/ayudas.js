// Tooltips, info popups and the tour balloon of the table: reading `data-tip`, where each popup
// goes, and the learned-shortcut counts kept under `ruvo.atajos`.

export const CLAVE_ATAJOS = 'ruvo.atajos';

// "title|body|keys": body lines split at new lines, keys at commas.
export function leerTip(texto) {
  const [titulo = '', cuerpo = '', teclas = ''] = String(texto ?? '').split('|');
  return {
    titulo,
    lineas: cuerpo === '' ? [] : cuerpo.split('\n'),
    teclas: teclas.split(',').map((t) => t.trim()).filter(Boolean),
    clave: teclas,
  };
}

const dentro = (x, ancho, vent) => Math.min(Math.max(8, x), vent - 8 - ancho);

// r: the element's rectangle; w, h: the tooltip's size; v: {ancho, alto} of the window.
export function lugarTip(r, w, h, v, enHerramientas = false) {
  if (enHerramientas) return { x: dentro(r.right + 10, w, v.ancho), y: Math.max(8, Math.min(r.top, v.alto - 8 - h)) };
  const x = dentro(r.left + r.width / 2 - w / 2, w, v.ancho);
  const abajo = r.bottom + 8;
  return { x, y: abajo + h + 12 <= v.alto ? abajo : r.top - 8 - h };
}

export function lugarInfo(r, w, h, v) {
  const x = dentro(r.left + r.width / 2 - w / 2, w, v.ancho);
  const arriba = r.top - 10 - h;
  return { x, y: arriba < 8 ? r.bottom + 10 : arriba };
}

export const ANCHO_GLOBO = 350;

// The tour balloon beside the target r (or centred without one), 12 px inside the window.
export function lugarGlobo(r, h, v, w = ANCHO_GLOBO) {
  let x, y;
  if (!r || !(r.width > 0 || r.height > 0)) {
    x = (v.ancho - w) / 2;
    y = (v.alto - h) / 2;
  } else if (r.bottom + 16 + h + 24 <= v.alto) {
    [x, y] = [r.left + r.width / 2 - w / 2, r.bottom + 16];
  } else if (r.top - 16 - h - 24 >= 0) {
    [x, y] = [r.left + r.width / 2 - w / 2, r.top - 16 - h];
  } else if (r.right + 16 + w + 24 <= v.ancho) {
    [x, y] = [r.right + 16, r.top + r.height / 2 - h / 2];
  } else {
    [x, y] = [r.left - 16 - w, r.top + r.height / 2 - h / 2];
  }
  return {
    x: Math.max(12, Math.min(x, v.ancho - 12 - w)),
    y: Math.max(12, Math.min(y, v.alto - 12 - h)),
  };
}

// The highlight: the target grown by 6 px, never above or left of 2 px.
export function resalte(r) {
  if (!r || !(r.width > 0 || r.height > 0)) return null;
  const x = Math.max(2, r.left - 6), y = Math.max(2, r.top - 6);
  return { x, y, ancho: r.right + 6 - x, alto: r.bottom + 6 - y };
}

function leerCuentas(almacen) {
  try {
    const d = JSON.parse(almacen.getItem(CLAVE_ATAJOS) ?? '{}');
    return d && typeof d === 'object' && !Array.isArray(d) ? d : {};
  } catch {
    return {};
  }
}

function guardarCuentas(almacen, d) {
  try {
    almacen.setItem(CLAVE_ATAJOS, JSON.stringify(d));
  } catch {
    // Without storage the hint shows again or never.
  }
}

// A mouse click on a control whose tooltip names `clave`.
export function contarClic(almacen, clave) {
  if (!clave) return;
  const d = leerCuentas(almacen);
  if (d[clave] === -1) return;
  d[clave] = (typeof d[clave] === 'number' ? d[clave] : 0) + 1;
  guardarCuentas(almacen, d);
}

// Whether the tooltip about to show with `clave` carries the hint; the one time it does, it is spent.
export function tocaPista(almacen, clave) {
  if (!clave) return false;
  const d = leerCuentas(almacen);
  if (!(d[clave] >= 3)) return false;
  d[clave] = -1;
  guardarCuentas(almacen, d);
  return true;
}
