// Texts of the camera clocks: why each camera's clock reads as it does, whether it wants a look,
// the time of day at a real-time position, and the sizes and seconds written beside them.
import { textoDesfase, camaraDeHora, horaElegida } from './relojes.js';
import { textoReloj } from './clips.js';

const corrDe = (cam) => (typeof cam?.reloj?.corr === 'number' ? cam.reloj.corr : 0);
const esSony = (cam) => /^sony/i.test(cam?.modelo ?? '');

// The camera the others are aligned to: the first "referencia", camera 0 when none.
export function baseDeSincronia(datos) {
  const c = datos.camaras.findIndex((cam) => cam?.reloj?.metodo === 'referencia');
  return c >= 0 ? c : 0;
}

// A clock wants a look when the engine says so or only the time zone set it, unless it was set by
// hand or shifted here.
export function relojARevisar(datos, c, ajuste = 0) {
  const r = datos.camaras[c]?.reloj ?? {};
  return (r.revisar === true || r.metodo === 'zona') && r.metodo !== 'manual' && !ajuste;
}

// "2 días 3 h", "1 h 5 min", else the duration text.
export function tamanoCorreccion(s, tx) {
  const a = Math.abs(s);
  if (a >= 86400) {
    const dias = Math.floor(a / 86400);
    const h = Math.round((a - dias * 86400) / 3600);
    return `${dias}${tx.dias}${h ? ` ${h} h` : ''}`;
  }
  if (a >= 3600) {
    const h = Math.floor(a / 3600);
    const min = Math.round((a - h * 3600) / 60);
    return `${h} h${min ? ` ${min} min` : ''}`;
  }
  return textoReloj(a);
}

// 92.5 -> "92,5"; one decimal below 10, a trailing zero dropped.
function porcentaje(x, idioma) {
  const v = x < 10 ? (Math.round(x * 10) / 10).toFixed(1).replace(/\.0$/, '') : String(Math.round(x));
  return idioma === 'en' ? v : v.replace('.', ',');
}

// Whether the review list says camera c's clips carry no recording time of their own.
export const sinHoraPropia = (datos, c) =>
  (datos.revisar ?? []).some((av) => av.c === 'hora_dudosa' && av.cam === c && av.motivo === 'sin_hora_propia');

// Why camera c's clock reads as it does. `estado`: the model's `refCam` and `ajusteCam`.
export function explicacionReloj(datos, c, estado, tx, idioma = 'es') {
  const cam = datos.camaras[c];
  const r = cam?.reloj ?? {};
  const ajuste = estado.ajusteCam?.[c] ?? 0;
  const aMano = ajuste ? `${tx.corridaAMano}${textoDesfase(ajuste, idioma)}` : '';
  const revisar = relojARevisar(datos, c, ajuste) ? tx.revisala : '';
  const tam = tamanoCorreccion(corrDe(cam), tx);
  if (c === camaraDeHora(datos, estado.refCam ?? null)) {
    let porQue = tx.laElegiste;
    if (!horaElegida(datos, estado.refCam ?? null)) {
      const motivo = datos.motivo === 'red' || r.metodo === 'red' ? tx.red
        : datos.motivo === 'zona' || r.metodo === 'zona' || esSony(cam) ? tx.zona : tx.masFilmo;
      porQue = `${tx.elegidaSola}${motivo}`;
    }
    return `${tx.horaCorrecta}${porQue}${aMano}`;
  }
  switch (r.metodo) {
    case 'referencia':
      return `${tx.base}${aMano}`;
    case 'audio': {
      const conf = porcentaje((typeof r.confianza === 'number' ? r.confianza : 0) * 100, idioma);
      return `${tx.suReloj(corrDe(cam) < 0, tam)}${tx.porAudio(conf)}${aMano}${revisar}`;
    }
    case 'zona':
      return ajuste ? `${tx.zonaCorregida(tam)}${aMano}` : tx.zonaSola(tam);
    case 'red':
      return `${tx.redCorregida(tam)}${aMano}${revisar}`;
    case 'manual':
      return ajuste ? `${tx.corridaManual} ${textoDesfase(ajuste, idioma)}` : tx.corridaManual;
    default:
      // Clips dated by their files: a shift moves their hours, not their order in the cut.
      return sinHoraPropia(datos, c) ? `${tx.sinHoraPropia}${aMano}` : `${tx.propio}${aMano}${revisar}`;
  }
}

const formatos = new Map();
function formato(idioma, conSegundos) {
  const clave = `${idioma}|${conSegundos}`;
  if (!formatos.has(clave)) {
    formatos.set(clave, new Intl.DateTimeFormat(idioma === 'en' ? 'en' : 'es', {
      hour: '2-digit', minute: '2-digit', ...(conSegundos ? { second: '2-digit' } : {}), hourCycle: 'h23',
    }));
  }
  return formatos.get(clave);
}

// The time of day at real-time position p, on the clock of the camera in use; with `reglaTrans`,
// "+" and the time since the first stretch began.
export function horaEn(m, p, { segundos = false, idioma = 'es' } = {}) {
  if (m.reglaTrans) return `+${textoReloj(p - (m.orden?.segs?.[0]?.r0 ?? 0))}`;
  const d = m.datos;
  const s = p + corrDe(d.camaras[camaraDeHora(d, m.refCam ?? null)]) - corrDe(d.camaras[baseDeSincronia(d)]);
  return formato(idioma, segundos).format(new Date(s * 1000));
}

// "4,5 s" with the language's separator.
export const segundosConDecimal = (s, idioma = 'es') => {
  const t = (Math.round(s * 10) / 10).toFixed(1);
  return `${idioma === 'en' ? t : t.replace('.', ',')} s`;
};
