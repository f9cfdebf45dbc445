// Linking an audio file to clips, the parts without a page: the dialog's filter, which clip can
// be linked, the failure notice and the shift of a hand alignment.
import { micDeDiscurso } from './discursos.js';

export const EXTENSIONES_AUDIO = ['wav', 'bwf', 'aif', 'aiff', 'mp3', 'm4a', 'aac', 'caf', 'flac', 'ogg'];

export const nombreArchivo = (ruta) => String(ruta).split(/[\\/]/).pop();

// The file dialog's options for choosing the audio of some clips.
export function opcionesAudio(datos, titulo, filtro) {
  const o = { multiple: false, directory: false, title: titulo,
    filters: [{ name: filtro, extensions: [...EXTENSIONES_AUDIO, ...EXTENSIONES_AUDIO.map((e) => e.toUpperCase())] }] };
  if (datos.mic?.carpeta) o.defaultPath = datos.mic.carpeta;
  return o;
}

// Clip `a` can be linked: ready, not linked, and held by a speech whose microphone for it is
// amber or grey.
export function enlazable(m, a) {
  const x = m.datos.archivos[a];
  if (!x || x.estado !== 'listo' || m.enlaceDe(a)) return false;
  const d = m.datos.discursos.find((s) => (s.archivos ?? []).includes(a));
  if (!d) return false;
  const luz = micDeDiscurso(d, x.ruta);
  return luz === 'ambar' || luz === 'gris';
}

// The notice of a failed link.
export function textoAviso(f, archivos, tx) {
  const archivo = nombreArchivo(f.ruta);
  const c = f.clips?.[0];
  if (f.error || !c) return tx.noEnlazo(archivo);
  const clip = archivos[c.a]?.n ?? '';
  const base = c.motivo === 'varios_lugares' ? tx.variosLugares(clip, archivo)
    : c.motivo === 'sin_audio' ? tx.sinAudio(clip, archivo) : tx.noEncontro(clip, archivo);
  return f.clips.length > 1 ? base + tx.quedan(f.clips.length - 1) : base;
}

// "Cerrar" on the notice: the next failed clip, or no notice.
export function siguienteFallo(f) {
  if (!f || f.error || !f.clips || f.clips.length <= 1) return null;
  return { ...f, clips: f.clips.slice(1) };
}

// A clip's frame rate; 30 when it has none.
export const fpsDe = (x) => (x?.tec?.fps > 0 ? x.tec.fps : 30);

// The shift of a hand alignment from where it started, in the clip's frames.
export function textoCorrido(al, r, idioma, tx) {
  const s = al.pos - al.inicial;
  const cuadros = Math.round(s * r);
  if (cuadros === 0) return tx.partida;
  const segundos = Math.abs(s).toLocaleString(idioma === 'en' ? 'en' : 'es', { minimumFractionDigits: 3, maximumFractionDigits: 3 });
  const signo = cuadros > 0 ? '+' : '−';
  return tx.corrido(signo, Math.abs(cuadros), `${signo}${segundos}`);
}
