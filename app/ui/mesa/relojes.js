// Camera clocks on the table: each camera's automatic base and the user's shift over it, the
// value the engine is sent, and the offset texts and their parser.

const corrDe = (cam) => (typeof cam?.reloj?.corr === 'number' ? cam.reloj.corr : 0);
const r3 = (x) => Math.round(x * 1000) / 1000;

// Correction of camera c relative to the data's clock camera.
export const relativa = (datos, c) => corrDe(datos.camaras[c]) - corrDe(datos.camaras[datos.camara_hora]);

// baseCam, autoCam and ajusteCam of every camera of the data.
export function estadoRelojes(datos) {
  const ref = corrDe(datos.camaras[datos.camara_hora]);
  const baseCam = [];
  const autoCam = [];
  const ajusteCam = [];
  datos.camaras.forEach((cam, c) => {
    const r = cam?.reloj ?? {};
    const manual = r.metodo === 'manual';
    const conAuto = typeof r.auto_corr === 'number';
    baseCam[c] = manual && conAuto ? r.auto_corr - ref : corrDe(cam) - ref;
    autoCam[c] = !manual || conAuto;
    ajusteCam[c] = r3(relativa(datos, c) - baseCam[c]);
  });
  return { baseCam, autoCam, ajusteCam };
}

// What `reloj` is sent for camera c when the engine's clock camera is `hora`: null frees it.
export function valorReloj(estado, c, hora) {
  const { baseCam, autoCam, ajusteCam } = estado;
  if (autoCam[c] && Math.abs(ajusteCam[c]) < 0.0005) return null;
  const propio = baseCam[c] + ajusteCam[c];
  const suyo = hora === null || hora === undefined ? 0 : (baseCam[hora] ?? 0) + (ajusteCam[hora] ?? 0);
  return Math.round((propio - suyo) * 10000) / 10000;
}

const dos = (n) => String(n).padStart(2, '0');

// "+1:08,52", "−235 d 3:12:05,00"; the separator of the language.
export function textoDesfase(s, idioma = 'es') {
  const cent = Math.round(Math.abs(s) * 100);
  const signo = s < 0 && cent !== 0 ? '−' : '+';
  const dias = Math.floor(cent / 8640000);
  let resto = cent - dias * 8640000;
  const h = Math.floor(resto / 360000);
  resto -= h * 360000;
  const m = Math.floor(resto / 6000);
  resto -= m * 6000;
  const seg = `${dos(Math.floor(resto / 100))}${idioma === 'en' ? '.' : ','}${dos(resto % 100)}`;
  if (dias) return `${signo}${dias} d ${h}:${dos(m)}:${seg}`;
  if (h) return `${signo}${h}:${dos(m)}:${seg}`;
  return `${signo}${m}:${seg}`;
}

const DESFASE = /^([+-])?(?:(\d+)d(?: |$))?\s*(?:(?:(\d+):)?(?:(\d+):))?(\d+(?:\.\d*)?|\.\d+)?$/;

// Seconds of a typed offset, or null when it is not one.
export function leerDesfase(texto) {
  const t = String(texto).trim().replace(/[−–]/g, '-').replace(/,/g, '.').replace(/(\d)\s*d\s+/, '$1d ');
  const m = DESFASE.exec(t);
  if (!m || t === '' || t === '+' || t === '-') return null;
  const [, signo, d, h, mi, s] = m;
  if (s === undefined && (h !== undefined || mi !== undefined)) return null;
  if (s === undefined && d === undefined) return null;
  const seg = s === undefined ? 0 : Number(s);
  if ((h !== undefined || mi !== undefined) && seg >= 60) return null;
  if (h !== undefined && Number(mi) >= 60) return null;
  const v = Number(d ?? 0) * 86400 + (Number(h ?? 0) * 60 + Number(mi ?? 0)) * 60 + seg;
  return signo === '-' ? -v : v;
}

// The automatic pick: the first camera with network time, else the first Sony, else the sync base.
export function camaraAutomatica(datos) {
  const cams = datos.camaras;
  const red = cams.findIndex((cam) => cam?.reloj?.metodo === 'red');
  if (red >= 0) return red;
  const sony = cams.findIndex((cam) => /^sony/i.test(cam?.modelo ?? ''));
  if (sony >= 0) return sony;
  const base = cams.findIndex((cam) => cam?.reloj?.metodo === 'referencia');
  return base >= 0 ? base : 0;
}

// The clock camera in use: the user's choice, else the data's, else the automatic pick.
export const camaraDeHora = (datos, refCam = null) =>
  refCam ?? (Number.isInteger(datos.camara_hora) ? datos.camara_hora : camaraAutomatica(datos));

// The user chose the clock camera rather than the engine.
export const horaElegida = (datos, refCam = null) => refCam !== null || datos.motivo === 'elegida';

// `refCam` after choosing camera c: none when c is the data's own clock camera.
export const refTrasElegir = (datos, c) => (c === camaraDeHora(datos) ? null : c);

// The clocks panel over the timeline canvas `tl` (its rectangle): 8 px right of its left edge, at
// least 8 px inside the window (its widest), its bottom 40 px below the canvas's top, its top never
// above 60 px.
export function lugarRelojes(tl, caja, ventana) {
  const x = Math.max(8, tl.left + 8);
  return { x, y: Math.max(60, tl.top + 40 - caja.alto), ancho: Math.max(0, ventana.ancho - x - 8) };
}

// The seconds an arrow key steps a clock field: ±1, ±60 with Shift; null for other keys or when
// `quieto` (the clock camera's field, or a new text typed).
export function pasoConFlecha(e, quieto = false) {
  if (quieto || e.altKey || e.metaKey || e.ctrlKey) return null;
  const signo = e.key === 'ArrowUp' ? 1 : e.key === 'ArrowDown' ? -1 : 0;
  return signo ? signo * (e.shiftKey ? 60 : 1) : null;
}
