// The new-project screen: drops are listed by the shell and sorted into cameras and microphone
// groups, the folders are inspected, and "Analizar" creates the project with `crear`.
import React, { useEffect, useRef, useState } from "react";
import { invoke } from "../puente.js";
import { nueva_ficha } from "../fichas.js";
import { es_campo_de_texto } from "../catalogo.js";
import { GuiaPasos, PASOS_APP } from "../../mesa/guia.jsx";
import { Icono } from "../../mesa/piezas.jsx";
import { engine_query, engine_query_fallback, engine_error_of, format_estimate, format_seconds } from "../motor.js";
import { BloqueMicrofonos, useMicrofonos } from "./microfonos.jsx";
import { useResalteLista, elegir_carpetas } from "../zonas.js";
import { medir, totales, parte_microfonos, videos_de_camaras } from "../duraciones.js";
import { clasificar, extension, es_disco_entero, fuente_microfonos, sugerir_nombre, carpeta_nueva, nombre_camara, sin_igual, sueltos_json, relativa, opciones_analisis, indice_hora, devolver, estimar, linea_resumen } from "../clasificar.js";

let reglas = null; // the engine's `extensiones`, once per run; a failure is forgotten
async function reglas_del_motor() {
  if (!reglas) reglas = engine_query("extensiones").catch((e) => ((reglas = null), Promise.reject(e)));
  return reglas;
}

// A folder's own name, the last of its path.
const nombre_de_carpeta = (carpeta) => carpeta.split("/").filter(Boolean).pop() || carpeta;

// Lists and sorts dropped paths: {problema} or {clasificacion} or {crudas} without rules.
export async function leer_soltado(rutas) {
  if (rutas.some((r) => es_disco_entero(r))) return { problema: "disco" };
  let r;
  try {
    r = await reglas_del_motor();
  } catch {
    return { crudas: rutas };
  }
  let listado;
  try {
    listado = await invoke("listar_soltado", {
      rutas, exts: [...r.video, ...r.audio].map((e) => e.toLowerCase()), fotos: r.foto.map((e) => e.toLowerCase()), token: nueva_ficha(),
    });
  } catch {
    return { problema: "noSeLeyo" };
  }
  if (listado.demasiado) return { problema: "demasiado" };
  return { clasificacion: clasificar(listado.archivos, rutas, r) };
}

const hay_proyecto = async (dir) => {
  try {
    const r = await engine_query("estado", "--proyecto", dir);
    return typeof r?.nombre === "string";
  } catch {
    return false;
  }
};

// The dropped material: camera folders and their loose files, microphone groups, the folder
// chosen by hand for the microphones, the inspection of the camera folders and the last removal's
// undo. `carpetas` (given by the frame) are read when the screen opens.
function useMaterial({ borrador, otra, carpetas }) {
  const [camaras, setCamaras] = useState(() => (borrador?.camaras || []).map(({ nombre, carpeta }) => ({ nombre, carpeta }))); // {nombre, carpeta}
  const [sueltos, setSueltos] = useState(() => borrador?.sueltos || {});
  const [micros, setMicros] = useState([]);
  const [bases, setBases] = useState([]);
  const [audios, setAudios] = useState([]);
  const [sueltosRaiz, setSueltosRaiz] = useState(0);
  const [problema, setProblema] = useState(null);
  const [leyendo, setLeyendo] = useState(0);
  const [inspeccion, setInspeccion] = useState(null);
  // The microphone folder chosen by hand.
  const [aMano, setAMano] = useState(borrador?.microfonos || null);
  // The videos known per camera folder.
  const listados = useRef(new Map());
  const [deshacer, setDeshacer] = useState(null); // {nombre, volver, vez}
  useEffect(() => {
    if (!deshacer) return;
    const h = setTimeout(() => setDeshacer(null), 6000);
    return () => clearTimeout(h);
  }, [deshacer?.vez]);
  const quitarCamara = (i) => {
    const c = camaras[i];
    setCamaras(camaras.filter((_, j) => j !== i));
    setDeshacer({ nombre: c.nombre, vez: Date.now(), volver: () => setCamaras((l) => devolver(l, c, i)) });
  };
  const quitarMicro = (g) => {
    const i = micros.indexOf(g);
    setMicros(micros.filter((x) => x !== g));
    setDeshacer({ nombre: nombre_de_carpeta(g.carpeta), vez: Date.now(), volver: () => setMicros((l) => devolver(l, g, i)) });
  };
  const ultimas = useRef([]);
  const generacion = useRef(0);

  // What a drop's sorting adds: camera folders (with their loose files), microphone groups, audio.
  const sumar = (c, rutas) => {
    const nuevas = c ? c.camaras : rutas.map((carpeta) => ({ carpeta }));
    const agregar = c && (c.camaras.length || c.micros.length) ? nuevas : rutas.map((carpeta) => ({ carpeta }));
    setSueltos((prev) => {
      const s = { ...prev };
      for (const cam of agregar) {
        if (cam.archivos) s[cam.carpeta] = [...new Set([...(s[cam.carpeta] || []), ...cam.archivos])];
        else delete s[cam.carpeta];
      }
      return s;
    });
    setCamaras((prev) => {
      const lista = [...prev];
      for (const cam of agregar) {
        if (lista.some((x) => x.carpeta === cam.carpeta)) continue;
        lista.push({ nombre: nombre_camara(cam.carpeta, lista.map((x) => x.nombre)), carpeta: cam.carpeta });
      }
      return lista;
    });
    if (!c) return;
    for (const cam of c.camaras) if (!cam.archivos) listados.current.set(cam.carpeta, cam.videos);
    setSueltosRaiz((n) => n + c.sueltosRaiz);
    setMicros((prev) => [...prev, ...c.micros.filter((g) => !prev.some((p) => p.carpeta === g.carpeta))]);
    setBases((prev) => [...new Set([...prev, ...c.bases])]);
    setAudios((prev) => [...new Set([...prev, ...c.audios])]);
  };
  const leer = async (rutas) => {
    ultimas.current = rutas;
    setLeyendo((n) => n + 1);
    try {
      const r = await leer_soltado(rutas);
      if (r.problema) return setProblema(r.problema);
      let c = r.clasificacion;
      // Setting a project up again, a hand-chosen folder joins the drop's groups: its own groups
      // first, and the folder is no longer chosen by hand.
      if (c && otra && aMano && c.micros.length) {
        const m = await leer_soltado([aMano]);
        if (!m.clasificacion) return setProblema("noSeLeyo");
        c = { ...c, micros: [...m.clasificacion.micros, ...c.micros.filter((g) => !m.clasificacion.micros.some((x) => x.carpeta === g.carpeta))],
          audios: [...m.clasificacion.audios, ...c.audios], bases: [...m.clasificacion.bases, ...c.bases] };
        setAMano(null);
      }
      setProblema(null);
      sumar(c, rutas);
    } finally {
      setLeyendo((n) => n - 1);
    }
  };
  const elegirMaterial = async () => {
    const rutas = await elegir_carpetas();
    if (rutas.length) leer(rutas);
  };
  const leerRef = useRef(leer);
  leerRef.current = leer;
  useEffect(() => {
    if (carpetas?.length) leer(carpetas);
    const h = (e) => leerRef.current(e.detail);
    window.addEventListener("quelmora:soltar-camaras", h);
    return () => window.removeEventListener("quelmora:soltar-camaras", h);
  }, []);

  // The inspection of every camera folder; an answer older than the newest change is dropped.
  useEffect(() => {
    if (!camaras.length) return setInspeccion(null);
    const g = ++generacion.current;
    const solo = Object.keys(sueltos).length ? ["--solo", sueltos_json(sueltos)] : [];
    engine_query("inspeccionar", ...camaras.map((c) => c.carpeta), ...solo).then(
      (r) => g === generacion.current && setInspeccion(r),
      () => g === generacion.current && setInspeccion(null),
    );
  }, [camaras.map((c) => c.carpeta).join("\n"), JSON.stringify(sueltos)]);
  return { camaras, setCamaras, sueltos, micros, bases, audios, sueltosRaiz, problema, leyendo, inspeccion, aMano, setAMano, listados,
    deshacer, setDeshacer, quitarCamara, quitarMicro, leer, elegirMaterial, ultimas };
}

// Measuring the material: each camera's videos (a folder not seen in a drop is listed by itself),
// then every video and grouped audio file in batches, all under a fresh token; a newer pass or
// closing the screen cancels the old one. The durations, path -> seconds or null, and the videos
// per camera folder, as they come back.
function useDuraciones({ camaras, sueltos, micros, listados }) {
  const duraciones = useRef(new Map());
  const [, setMedidas] = useState(0);
  const [videosCamara, setVideosCamara] = useState({});
  const agrupados = micros.flatMap((g) => g.archivos);
  const carpetasCamara = camaras.map((c) => c.carpeta);
  useEffect(() => {
    if (!carpetasCamara.length && !agrupados.length) return;
    const mio = nueva_ficha();
    let vigente = true;
    const vale = () => vigente;
    (async () => {
      const r = await reglas_del_motor().catch(() => null);
      const video = new Set((r?.video || []).map((e) => e.toLowerCase()));
      const listar = async (carpeta) => {
        if (!r) return null;
        const l = await invoke("listar_soltado", {
          rutas: [carpeta], exts: [...r.video, ...r.audio].map((e) => e.toLowerCase()), fotos: r.foto.map((e) => e.toLowerCase()), token: mio,
        }).catch(() => null);
        return l && !l.demasiado ? clasificar(l.archivos, [carpeta], r).camaras.flatMap((x) => x.videos) : null;
      };
      const lista = await videos_de_camaras(carpetasCamara, sueltos, listados.current, (a) => video.has(extension(a)), listar, vale);
      if (!lista) return;
      setVideosCamara(lista);
      await medir([...Object.values(lista).flat(), ...agrupados], duraciones.current, (rutas) => invoke("duraciones", { rutas, token: mio }),
        () => setMedidas((n) => n + 1), vale);
    })().catch(() => vigente && setVideosCamara({}));
    return () => {
      vigente = false;
      invoke("cancelar_medios", { token: mio }).catch(() => {});
    };
  }, [carpetasCamara.join("\n"), JSON.stringify(sueltos), agrupados.join("\n")]);
  return { duraciones: duraciones.current, videosCamara };
}

// The analysis choices of the form, each with its setter (`setNombre` for `nombre`, ...); the
// engine's word on the speech model turns listening off when it has none.
function useOpciones(borrador) {
  const o = {};
  const poner = (clave, inicial) => {
    const [v, set] = useState(inicial);
    o[clave] = v;
    o[`set${clave[0].toUpperCase()}${clave.slice(1)}`] = set;
  };
  poner("nombre", borrador?.nombre || "");
  poner("discursos", borrador?.discursos ?? null);
  poner("transcribir", borrador?.transcribir ?? true);
  poner("secuencia", borrador?.secuencia || "auto");
  poner("precision", borrador?.precision || "normal");
  poner("previa", borrador?.previa ?? true);
  poner("foco", borrador?.foco ?? false);
  poner("audioCamara", borrador?.audioCamara ?? false);
  // The clock camera as its folder; a draft made from a state knows only its position.
  poner("hora", borrador?.hora ?? (Number.isInteger(borrador?.reloj) ? borrador.camaras?.[borrador.reloj]?.carpeta ?? null : null));
  // {whisper, carpeta_whisper}; without it nothing listens.
  poner("voz", null);
  const { setVoz, setTranscribir } = o;
  useEffect(() => {
    let vivo = true;
    engine_query("diagnostico").then((r) => {
      if (!vivo || !r) return;
      setVoz(r);
      if (r.whisper === false) setTranscribir(false);
    }, () => {});
    return () => { vivo = false; };
  }, []);
  o.sinVoz = o.voz?.whisper === false;
  return o;
}

// Creates the project from the form (`crear`), or sets project `otra` up again (`reanalizar`).
async function analizar_material({ o, usables, sueltos, fuente, frases, aMano, nombreFinal, videos, otra, borrador, prefs, cambiarPrefs, t, idioma, reanalizar, crear, enCarpeta, setError }) {
  setError(null);
  const soloDe = Object.fromEntries(Object.entries(sueltos).filter(([c]) => usables.some((u) => u.carpeta === c)));
  const i = indice_hora(o.hora, usables);
  const camaras = usables.map((c) => ({ nombre: c.nombre, carpeta: c.carpeta }));
  if (otra) {
    return reanalizar(otra, { ...(borrador || {}), nombre: nombreFinal, camaras,
      // With fewer than two cameras the form offers no clock camera: the project's stays.
      sueltos: soloDe, hora: i === null ? null : o.hora, reloj: i ?? (usables.length < 2 ? borrador?.reloj ?? "auto" : "auto"),
      microfonos: fuente?.carpeta ?? null, microfonosArchivos: fuente?.archivos ?? null, frases, audioCamara: o.audioCamara });
  }
  let base = prefs.carpetaProyectos;
  if (!base) {
    [base] = await elegir_carpetas({ multiple: false, title: t.sinCarpetaProyectos });
    if (!base) return;
    cambiarPrefs({ carpetaProyectos: base });
  }
  const dir = await carpeta_nueva(base, nombreFinal, prefs.proyectos, hay_proyecto);
  const palabras = ["crear", "--proyecto", dir, "--nombre", nombreFinal, "--idioma", idioma, "--secuencia", o.secuencia,
    ...(o.discursos ? [] : ["--sin-discursos", ...(o.transcribir && !o.sinVoz ? [] : ["--sin-transcribir"])]),
    "--editor", "premiere",
    ...usables.flatMap((c) => ["--camara", `${sin_igual(c.nombre)}=${c.carpeta}`]),
    ...(Object.keys(soloDe).length ? ["--solo", sueltos_json(soloDe)] : []),
    ...(fuente ? ["--audio", fuente.carpeta, ...(fuente.archivos ? ["--audio-archivos", JSON.stringify(fuente.archivos.map((a) => relativa(fuente.carpeta, a)))] : []), "--frases", frases || ""] : []),
  ];
  const { precision, previa, foco, audioCamara } = o;
  try {
    await engine_query_fallback(palabras, opciones_analisis({ precision, previa, foco, audioCamara }));
  } catch (e) {
    setError(engine_error_of(e));
    return;
  }
  if (i !== null) await engine_query("reloj", "--proyecto", dir, "--hora", String(i)).catch(() => {});
  const hecho = { nombre: nombreFinal, camaras, idioma, discursos: o.discursos, transcribir: o.transcribir, secuencia: o.secuencia, precision, previa, foco,
    audioCamara, hora: i === null ? null : o.hora, reloj: i ?? "auto", sueltos: soloDe, microfonos: aMano, frases };
  crear(dir, hecho, enCarpeta, { videos, segundos: 0 });
}

// The material column: what was read and its problems, the cameras and recorders found with
// their lengths, the notice of footage without sound and the microphone block.
function ColumnaMaterial({ t, idioma, m, filas, videosCamara, duraciones, totalCamaras, totalTodo, micAbierto, setMicAbierto, conteo, discursos }) {
  const { camaras, setCamaras, micros, sueltosRaiz, problema, leyendo, aMano, setAMano, leer, elegirMaterial, ultimas, quitarCamara, quitarMicro } = m;
  const mic = micros.length;
  return (
    <div className="material" data-guia="camaras">
      <h3 className="rotulo">{t.materialTit}</h3>
      {problema ? (
        <div className="problema" role="alert" data-problema={problema}>
          <b>{{ noSeLeyo: t.problemaNoSeLeyo, disco: t.problemaDisco, demasiado: t.problemaDemasiado }[problema]}</b>
          <p>{problema === "noSeLeyo" ? t.problemaNoSeLeyoAyuda : t.problemaDemasiadoAyuda}</p>
          {problema === "noSeLeyo" ? <button className="boton gris chico" onClick={() => leer(ultimas.current)}>{t.volverIntentar}</button>
            : <button className="boton gris chico" data-accion="elegir" onClick={elegirMaterial}>{t.elegir}</button>}
        </div>
      ) : null}
      {!camaras.length && !mic ? (
        <div className="soltar-grande">{leyendo ? <><span className="ruedita" />{t.leyendoCarpetas}</> : <><Icono n="carpeta" tam={34} grosor={1.4} />
          <b>{t.soltarTodo}</b><p>{t.soltarTodoSub}</p>
          <ul className="tipos-material">
            <li><Icono n="camara" tam={14} />{t.camaras}</li><li><Icono n="drone" tam={14} />Drone</li><li><Icono n="mic" tam={14} />{t.microfonos}</li>
          </ul>
          <button className="enlace" data-accion="elegir" onClick={elegirMaterial}>{t.elegirCarpetas}</button></>}</div>
      ) : (
        <>
          <p className="grupos" data-sueltos={sueltosRaiz}>
            {t.gruposSoltados(camaras.length, 0, mic)}
            {sueltosRaiz ? ` · ${t.sueltosRaiz(sueltosRaiz)}` : ""}
          </p>
          <div className="cabeza-camaras"><h4>{t.camaras}</h4>
            {totalCamaras.leidos ? <span className="total" data-total-video={totalCamaras.seg}>{t.totalVideo(totalCamaras.n, format_seconds(totalCamaras.seg))}</span> : null}</div>
          <ul className="camaras">
            {filas.map((c, i) => (
              <li key={c.carpeta} className="camara" data-carpeta={c.carpeta} data-videos={c.info?.archivos ?? ""}>
                <Icono n="camara" tam={18} />
                <input aria-label={t.camaras} value={c.nombre} size={Math.max(6, c.nombre.length + 1)}
                  onChange={(e) => setCamaras(camaras.map((x, j) => (j === i ? { ...x, nombre: sin_igual(e.target.value) } : x)))} />
                <span className="ruta">{c.info?.advertencia ? t.advertencias[c.info.advertencia] || c.info.advertencia : c.carpeta}</span>
                <span className="cuenta">{c.info ? t.clips(c.info.archivos || 0) : "…"}
                  {videosCamara[c.carpeta]?.length ? <DuracionGrupo t={totales(videosCamara[c.carpeta], duraciones)} /> : null}</span>
                <button className="boton gris chico" data-accion="quitar" onClick={() => quitarCamara(i)}>{t.quitar}</button>
              </li>
            ))}
          </ul>
          {mic ? (
            <ul className="micros" data-guia="mic">
              <li className="rotulo">{t.grabadoras}</li>
              {micros.map((g) => (
                <li key={g.carpeta} className="micro" data-carpeta={g.carpeta} data-audios={g.archivos.length}>
                  <Icono n="mic" tam={18} />
                  <span className="nombre-micro">{nombre_de_carpeta(g.carpeta)}</span>
                  <span className="ruta">{g.carpeta}</span>
                  <span className="cuenta">{t.audios(g.archivos.length)}<DuracionGrupo t={totales(g.archivos, duraciones)} /></span>
                  <button className="boton gris chico" data-accion="quitar" onClick={() => quitarMicro(g)}>{t.quitar}</button>
                </li>
              ))}
            </ul>
          ) : null}
        </>
      )}
      {camaras.length > 0 && !mic && !aMano && !leyendo && !micAbierto ? (
        <div className="sin-audio" data-aviso="sinAudio">
          <p><b>{t.sinAudio}</b> {t.sinAudioAyuda}</p>
          <button className="boton gris chico" data-accion="sumar-mic" onClick={() => setMicAbierto(true)}>{t.sumarMic}</button>
        </div>
      ) : null}
      {camaras.length || mic ? (
        <button className="soltar-mas" data-accion="soltar-mas" onClick={elegirMaterial}>+ {t.soltarMas}</button>
      ) : null}
      {totalTodo.leidos ? (
        <p className={`cuenta-material${totalTodo.listo ? "" : " creciendo"}`} data-cuenta="">
          <span>{t.porTi}</span> <b>{t.totalMaterial(totalTodo.n, format_seconds(totalTodo.seg))}</b></p>
      ) : null}
      {!mic && (micAbierto || aMano) ? <BloqueMicrofonos t={t} idioma={idioma} carpeta={aMano} conteo={conteo} discursos={discursos} elegir={setAMano} quitar={() => setAMano(null)} /> : null}
    </div>
  );
}

// A row of choices, one pressed: `valores` by their texts in `textos`.
function Eleccion({ valores, actual, elegir, textos, dato }) {
  return valores.map((v) => (
    <button key={v} {...{ [`data-${dato}`]: v }} role="radio" aria-checked={actual === v} className={`boton chico${actual === v ? " on" : ""}`} onClick={() => elegir(v)}>{textos[v]}</button>
  ));
}

// The settings column: the name, speeches and listening, orientation, analysis, the cameras'
// sound and, with two usable cameras or more, the clock camera.
function ColumnaAjustes({ t, o, otra, sugerido, grabadoras, usables }) {
  const { sinVoz, voz, discursos, setDiscursos, hora, setHora } = o;
  return (
    <div className="ajustes">
      <h3 className="rotulo">{t.ajustes}</h3>
      <label>{t.nombreProyecto}<input name="nombre" value={o.nombre} placeholder={sugerido} disabled={Boolean(otra)} onChange={(e) => o.setNombre(e.target.value)} /></label>
      <fieldset disabled={Boolean(otra)} data-guia="discursos">
        <legend>{t.hayDiscursos}</legend>
        <button className={`boton chico${discursos === true ? " on" : ""}`} aria-pressed={discursos === true} onClick={() => setDiscursos(true)}>{t.discursosSi}</button>
        <button className={`boton chico${discursos === false ? " on" : ""}`} aria-pressed={discursos === false} onClick={() => setDiscursos(false)}>{t.discursosNo}</button>
        {discursos === false ? (
          <label><input type="checkbox" name="escuchar" checked={o.transcribir && !sinVoz} disabled={sinVoz} onChange={(e) => o.setTranscribir(e.target.checked)} />{t.escucharAudio}</label>
        ) : null}
        {sinVoz ? (
          <p className="nota sin-voz" data-aviso="sinModeloVoz">{t.sinModeloVoz}{" "}
            {grabadoras.length ? `${t.sinModeloGrabadoras(grabadoras.join(", "))} ` : ""}
            {voz.carpeta_whisper ? t.dondeModeloVoz(voz.carpeta_whisper) : t.sinCarpetaModelos}</p>
        ) : null}
      </fieldset>
      <fieldset disabled={Boolean(otra)} data-guia="orientacion" role="radiogroup" aria-label={t.orientacion}>
        <legend>{t.orientacion}</legend>
        <Eleccion valores={["auto", "horizontal", "vertical"]} actual={o.secuencia} elegir={o.setSecuencia} textos={t.orientaciones} dato="secuencia" />
        <p className="ayuda">{t.orientacionDesc[o.secuencia]}</p>
      </fieldset>
      <fieldset disabled={Boolean(otra)} data-guia="analisis" role="radiogroup" aria-label={t.precision}>
        <legend>{t.precision}</legend>
        <Eleccion valores={["rapida", "normal", "fina"]} actual={o.precision} elegir={o.setPrecision} textos={t.precisiones} dato="precision" />
        <label title={t.previaAyuda}><input type="checkbox" name="previa" checked={o.previa} onChange={(e) => o.setPrevia(e.target.checked)} />{t.previa}</label>
        <label title={t.focoPersonasAyuda}><input type="checkbox" name="foco" checked={o.foco} onChange={(e) => o.setFoco(e.target.checked)} />{t.focoPersonas}</label>
      </fieldset>
      <fieldset data-guia="audio-camara">
        <legend>{t.audioCamaraTitulo}</legend>
        <label title={t.audioCamaraAyuda}><input type="checkbox" name="audio-camara" checked={o.audioCamara} onChange={(e) => o.setAudioCamara(e.target.checked)} />{t.audioCamara}</label>
        <p className="ayuda">{t.audioCamaraAyuda}</p>
      </fieldset>
      {otra ? <p className="nota fijo">{t.fijoOtra}</p> : null}
      {usables.length >= 2 ? (
        <fieldset data-guia="hora" role="radiogroup" aria-label={t.horaTitulo}>
          <legend>{t.horaTitulo}</legend>
          <p className="ayuda">{t.horaAyuda}</p>
          <label><input type="radio" name="hora" value="" checked={indice_hora(hora, usables) === null} onChange={() => setHora(null)} />{t.horaAuto}</label>
          {usables.map((c) => (
            <label key={c.carpeta} title={c.carpeta}><input type="radio" name="hora" value={c.carpeta} checked={hora === c.carpeta} onChange={() => setHora(c.carpeta)} />{c.nombre}</label>
          ))}
        </fieldset>
      ) : null}
    </div>
  );
}

// `borrador` fills the form (a stored draft); with `otra` (a project folder) the form sets that
// project up again through `reanalizar` instead of creating one.
export function NewProjectScreen({ t, idioma, prefs, cambiarPrefs, carpetas, enCarpeta, crear, informar, borrador = null, otra = null, reanalizar, volver, intro = false }) {
  const m = useMaterial({ borrador, otra, carpetas });
  const { camaras, sueltos, micros, bases, audios, leyendo, inspeccion, aMano, deshacer, setDeshacer } = m;
  const o = useOpciones(borrador);
  const { discursos, sinVoz } = o;
  const [error, setError] = useState(null);
  // The phrases and the engine's count of the microphone folder chosen by hand.
  const [frases, setFrases] = useState(borrador?.frases ?? null);
  const [conteo, setConteo] = useState(null);
  // The microphone block, once opened, stays open while the screen lives; a draft with a
  // microphone folder opens it.
  const [micAbierto, setMicAbierto] = useState(Boolean(borrador?.microfonos));
  useMicrofonos({ carpeta: aMano, frases, proyecto: otra, alFrases: setFrases, alContar: setConteo });
  const { duraciones, videosCamara } = useDuraciones({ camaras, sueltos, micros, listados: m.listados });
  // The tour: the first time the screen opens, or when the frame asks for it.
  const [guia, setGuia] = useState(false);
  useEffect(() => {
    if (prefs.recorridoApp && !intro) return;
    const h = setTimeout(() => setGuia(true), intro ? 300 : 700);
    return () => clearTimeout(h);
  }, []);
  // Escape in the re-analysis form goes back to the table, unless typing.
  useEffect(() => {
    if (!otra) return;
    const tecla = (e) => e.key === "Escape" && !guia && !es_campo_de_texto(document.activeElement) && volver?.();
    window.addEventListener("keydown", tecla);
    return () => window.removeEventListener("keydown", tecla);
  }, [otra, guia]);

  const filas = camaras.map((c) => ({ ...c, info: inspeccion?.carpetas?.find((x) => x.carpeta === c.carpeta) }));
  const usables = filas.filter((c) => c.info && ((c.info.archivos || 0) > 0 || (c.info.fotos || 0) > 0) && !c.info.advertencia);
  const sugerido = sugerir_nombre(usables.map((c) => c.carpeta));
  const nombreFinal = o.nombre.trim() || sugerido;
  const puede = Boolean(nombreFinal) && usables.length > 0 && !leyendo && inspeccion && discursos !== null;
  const videos = usables.reduce((s, c) => s + (c.info.archivos || 0), 0);
  // The totals of the cameras' videos and of all the material, as their durations come back.
  const totalCamaras = totales(Object.values(videosCamara).flat(), duraciones);
  const totalTodo = totales([...Object.values(videosCamara).flat(), ...micros.flatMap((g) => g.archivos)], duraciones);
  // The project's own file list stays with its folder while that folder is kept.
  const fuente = ((f) => (f && !f.archivos && f.carpeta === borrador?.microfonos && borrador?.microfonosArchivos?.length
    ? { ...f, archivos: borrador.microfonosArchivos } : f))(fuente_microfonos(micros, bases, audios, aMano));
  const estimado = estimar(inspeccion, { precision: o.precision, transcribir: discursos === false && o.transcribir && !sinVoz, discursos: discursos === true, foco: o.foco },
    parte_microfonos({ fuente, conteo, grupos: micros, conocidas: duraciones, porMin: inspeccion?.estimado?.microfonos_s_por_min }));
  const estimacion = Array.isArray(estimado) ? estimado : estimado != null ? [estimado, estimado] : null;
  const analizar = () => analizar_material({ o, usables, sueltos, fuente, frases, nombreFinal, videos, otra, borrador, prefs, cambiarPrefs, t, idioma,
    reanalizar, crear, enCarpeta, setError, aMano });

  // The recorders the notice of the missing speech model names: the groups found, or the folder chosen.
  const grabadoras = (micros.length ? micros.map((g) => g.carpeta) : aMano ? [aMano] : []).map(nombre_de_carpeta);
  const resalte = useResalteLista();
  return (
    <section className={`pantalla nuevo${resalte ? " soltando" : ""}`} data-pantalla="nuevo" data-soltar="camaras" data-otra={otra || undefined}>
      <header>
        <h2>{otra ? t.otraTitulo : t.nuevoTitulo}</h2>
        <p className="sub">{otra ? t.otraSub : t.nuevoSub}</p>
        <button className="boton gris chico" data-accion="recorrido" onClick={() => setGuia(true)}>{t.mesa.guia.app.intro[0]}</button>
        {otra ? <button className="boton gris chico" data-accion="volver-sin-analizar" title={t.volverSinAnalizarTip} onClick={volver}>{t.volverSinAnalizar} <kbd>esc</kbd></button> : null}
      </header>
      <div className="columnas">
        <ColumnaMaterial t={t} idioma={idioma} m={m} filas={filas} videosCamara={videosCamara} duraciones={duraciones} totalCamaras={totalCamaras} totalTodo={totalTodo}
          micAbierto={micAbierto} setMicAbierto={setMicAbierto} conteo={conteo} discursos={discursos} />
        <ColumnaAjustes t={t} o={o} otra={otra} sugerido={sugerido} grabadoras={grabadoras} usables={usables} />
      </div>
      {deshacer ? (
        <p className="aviso-deshacer" role="status">{t.quitado(deshacer.nombre)}{" "}
          <button className="enlace" data-accion="deshacer" onClick={() => { deshacer.volver(); setDeshacer(null); }}>{t.deshacerQuitar}</button></p>
      ) : null}
      {error ? (
        <div className="tarjeta-fallo" role="alert">
          <p>{error.mensaje?.[idioma]}</p>
          <p>{t.materialIntacto}</p>
          <button className="boton oro" onClick={analizar}>{t.volverIntentar}</button>
          <button className="boton gris" onClick={() => informar(error.mensaje?.[idioma])}>{t.ayuda.informar}</button>
        </div>
      ) : null}
      <footer className="pie">
        <span className="resumen">{leyendo ? t.leyendoCarpetas : linea_resumen({ videos, discursos, idiomaDiscursos: idioma, mic: Boolean(fuente),
          secuencia: o.secuencia, precision: o.precision, previa: o.previa, estimacion: estimacion ? format_estimate(estimacion, idioma) : null }, t)}</span>
        <span className="falta" data-falta="">{!usables.length ? t.faltaMaterial : !nombreFinal ? t.faltaNombre : discursos === null ? t.faltaDiscursos : ""}</span>
        <button className="boton oro" data-accion="analizar" data-guia="analizar" disabled={!puede} onClick={analizar}>{t.analizar}</button>
      </footer>
      {guia ? <GuiaPasos pasos={PASOS_APP} t={t} alTerminar={() => { setGuia(false); cambiarPrefs({ recorridoApp: true }); }} /> : null}
    </section>
  );
}

// A group's length: a spinner while its durations come back, nothing when every file failed.
function DuracionGrupo({ t }) {
  if (!t.listo) return <span className="ruedita en-linea" aria-hidden="true" data-duracion="" />;
  if (!t.leidos) return null;
  return <span className="duracion" data-duracion={t.seg}> · {format_seconds(t.seg)}</span>;
}
