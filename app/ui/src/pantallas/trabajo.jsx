// The project screen while the engine works on it: the job's stages and progress, the pause,
// stop and resume buttons, the failure card of a job that ended badly, and the speech call-out.
import React, { useEffect, useReducer, useRef, useState } from "react";
import { error_buttons, texto_de_error } from "../errores.js";
import { situacion, material_cambiado } from "../pasos.js";
import { format_estimate, media_url } from "../motor.js";
import { numero } from "../catalogo.js";
import { DETENIENDO_MS } from "../seguimiento.js";
import { cambia_cuadro, sigue_video, barra_de_clip, panel_medidas } from "../vista.js";

// Segments by stage weight; stage k is filled to (global − weights before) / its weight.
export function segmentos(etapas, global) {
  const lista = etapas?.length ? etapas : [{ id: "", peso: 1 }];
  const total = lista.reduce((s, e) => s + (e.peso || 0), 0) || 1;
  let antes = 0;
  return lista.map((e) => {
    const peso = (e.peso || 0) / total;
    const lleno = peso > 0 ? Math.min(1, Math.max(0, (global - antes) / peso)) : 0;
    antes += peso;
    return { id: e.id, ancho: peso, lleno };
  });
}

function Barra({ etapas, global, girando }) {
  return (
    <div className={`barra-progreso${girando ? " girando" : ""}`} role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(global * 100)}>
      {segmentos(etapas, global).map((s, i) => (
        <span key={i} className="segmento" data-etapa={s.id} style={{ flexGrow: s.ancho }}>
          <span className="relleno" style={{ width: `${s.lleno * 100}%` }} />
        </span>
      ))}
    </div>
  );
}

// The address of a live frame, made unique by its number.
export const frame_url = (e) => {
  const u = media_url(e.imagen);
  return u ? `${u}${u.includes("?") ? "&" : "?"}n=${e.n}` : "";
};
const sin_ext = (n) => String(n || "").replace(/\.[^.]+$/, "");

// A frame shown only once it has loaded, so the view never shows a half-loaded or missing one.
function Cuadro({ src }) {
  const [visto, setVisto] = useState(null);
  useEffect(() => {
    if (!src) return;
    let vivo = true;
    const i = new Image();
    i.onload = () => vivo && setVisto(src);
    i.src = src;
    return () => {
      vivo = false;
    };
  }, [src]);
  return visto ? <img src={visto} alt="" /> : <span className="ruedita" />;
}

// The playing clip: muted, looping unless it judges a segment, turned by `rot`, kept in step
// with the frames; a video that fails leaves its path to still frames.
function PlayingClip({ v, fallar }) {
  const video = useRef(null);
  const antes = useRef(null);
  const pendiente = useRef(null);
  const [ar, setAr] = useState(16 / 9);
  const con = v.entra != null && v.sale != null;
  useEffect(() => {
    const el = video.current;
    if (!el) return;
    const r = sigue_video(antes.current, v, { ahora: Date.now(), posicion: el.currentTime || 0, velocidad: el.playbackRate || 1 });
    if (r.cargar) {
      const u = media_url(v.ruta);
      if (!u) return fallar(v.ruta);
      pendiente.current = r.buscar;
      el.src = u;
    } else if (r.buscar != null) el.currentTime = r.buscar;
    el.playbackRate = r.velocidad;
    antes.current = { ruta: v.ruta, t: v.t, cuando: Date.now() };
    el.play?.()?.catch?.(() => {});
  }, [v.n]);
  const girado = ((((v.rot || 0) % 180) + 180) % 180) === 90;
  const proporcion = girado ? 1 / ar : ar;
  return (
    <div className={`visor-cuadro${girado ? " girado" : ""}`} style={{ aspectRatio: String(proporcion) }} data-clip={v.ruta}>
      <video ref={video} muted playsInline autoPlay loop={!con}
        style={{ transform: `rotate(${v.rot || 0}deg)`, ...(girado ? { width: `${100 / proporcion}%`, height: `${100 * proporcion}%` } : {}) }}
        onLoadedMetadata={(e) => {
          const el = e.currentTarget;
          if (el.videoWidth && el.videoHeight) setAr(el.videoWidth / el.videoHeight);
          if (pendiente.current != null) el.currentTime = pendiente.current;
          pendiente.current = null;
        }}
        onTimeUpdate={(e) => { if (con && e.currentTarget.currentTime >= v.sale) e.currentTarget.currentTime = v.entra; }}
        onError={() => fallar(v.ruta)} />
    </div>
  );
}

// Four corners of a box, in the frame's 0..100 units.
const esquinas = ([x1, y1, x2, y2]) => {
  const [a, b, c, d] = [x1 * 100, y1 * 100, x2 * 100, y2 * 100];
  const l = Math.min(6, (c - a) / 3);
  return `M${a} ${b + l}V${b}H${a + l}M${c - l} ${b}H${c}V${b + l}M${c} ${d - l}V${d}H${c - l}M${a + l} ${d}H${a}V${d - l}`;
};
function StillFrame({ v }) {
  const src = frame_url(v);
  return (
    <div className="visor-quieto">
      <div className="visor-fondo" style={{ backgroundImage: src ? `url("${src}")` : undefined }} />
      <div className="visor-caja">
        <Cuadro src={src} />
        <svg viewBox="0 0 100 100" preserveAspectRatio="none" className="visor-cajas">
          {(v.personas || []).map((c, i) => <path key={`p${i}`} className="caja-persona" d={esquinas(c)} />)}
          {(v.caras || []).map((c, i) => <path key={`c${i}`} className="caja-cara" d={esquinas(c)} />)}
        </svg>
      </div>
    </div>
  );
}

function TimelineBar({ v, t }) {
  const { barra, tiempo } = barra_de_clip(v, t);
  const pct = (x) => `${x * 100}%`;
  return (
    <div className="visor-base">
      <span className="nombre">{sin_ext(v.archivo)}</span>
      {barra ? (
        <div className="base-barra">
          {barra.afuera.map(([x, w], i) => <i key={`a${i}`} className="base-afuera" style={{ left: pct(x), width: pct(w) }} />)}
          {barra.tramo ? <i className="base-tramo" style={{ left: pct(barra.tramo[0]), width: pct(barra.tramo[1]) }} /> : null}
          {barra.cortes.map((x, i) => <i key={`c${i}`} className="base-corte" style={{ left: pct(x) }} />)}
          {barra.cabezal != null ? <i className="base-cabezal" style={{ left: pct(barra.cabezal) }} /> : null}
        </div>
      ) : null}
      <span className="tiempo">{tiempo}</span>
    </div>
  );
}

function MeasurementsPanel({ v, t }) {
  if (!v) return null;
  const p = panel_medidas(v, t);
  return (
    <aside className="mide">
      <h3>{t.ojos.mirando}</h3>
      <p className="archivo">{p.titulo}</p>
      <ul>{p.filas.map((f, i) => <li key={i} className={f.mal ? "mal" : undefined}>{f.clave ? <><span>{f.clave}</span> </> : null}<b>{f.texto}</b></li>)}</ul>
      {p.veredicto ? <p className={`veredicto ${p.veredicto.si ? "si" : "no"}`}>{p.veredicto.texto}</p> : null}
    </aside>
  );
}

// The live view: the single view (the clip playing, or its still frame) with its bar, the mosaic
// of the clips measured lately, the measurements and the judged strip.
function LiveView({ rec, modo, t, idioma }) {
  const mostrado = useRef({ v: null, cuando: 0 });
  const [fallidos, setFallidos] = useState(() => new Set());
  const ultimo = rec.vista;
  if (ultimo && ultimo.n !== mostrado.current.v?.n && cambia_cuadro(mostrado.current.v, mostrado.current.cuando, ultimo, Date.now()))
    mostrado.current = { v: ultimo, cuando: Date.now() };
  const v = mostrado.current.v;
  const ahora = Date.now();
  const uno = modo === "uno" || modo === "ambos";
  const maximo = modo === "ambos" ? 6 : 9;
  const mosaico = Object.entries(rec.mosaico || {})
    .filter(([ruta, e]) => ahora - e.llego < 8000 && !(modo === "ambos" && ruta === v?.ruta))
    .sort(([a], [b]) => a.localeCompare(b))
    .slice(0, maximo);
  const etapa = rec.etapas?.find((e) => e.id === (v?.etapa || rec.etapa?.id));
  const fallar = (ruta) => setFallidos((f) => new Set([...f, ruta]));
  return (
    <div className="visor" data-modo={modo}>
      {uno ? (
        v ? (
          <figure className="visor-uno">
            {v.ruta && !fallidos.has(v.ruta) ? <PlayingClip key={v.ruta} v={v} fallar={fallar} /> : <StillFrame v={v} />}
            <figcaption className="rotulo-etapa"><i className="punto" />{etapa?.nombre?.[idioma] || v.etapa || ""}</figcaption>
            {v.palabras ? <p className="subtitulo">{v.palabras}</p> : null}
            <TimelineBar v={v} t={t} />
          </figure>
        ) : <p className="tenue"><span className="ruedita" /> {t.ojos.sinImagen}</p>
      ) : null}
      {modo !== "uno" ? (
        mosaico.length ? (
          <div className="mosaico">
            {mosaico.map(([ruta, e]) => (
              <figure key={ruta} className="baldosa"><Cuadro src={frame_url(e)} /><figcaption>{sin_ext(e.archivo)}</figcaption></figure>
            ))}
          </div>
        ) : modo === "varios" ? <p className="tenue"><span className="ruedita" /> {t.ojos.sinImagen}</p> : null
      ) : null}
      <MeasurementsPanel v={ultimo} t={t} />
      {rec.hoja?.length ? (
        <div className="hoja-decisiones">
          {rec.hoja.map((h, i) => (
            <figure key={`${h.n}-${i}`} className={`${h.marca === "no" ? "no" : "si"}${i === rec.hoja.length - 1 ? " nuevo" : ""}`}
              title={h.marca === "no" ? t.motivos[h.motivo] || h.motivo || "" : h.archivo || ""}>
              <img src={frame_url(h)} alt="" onError={(e) => (e.currentTarget.hidden = true)} />
            </figure>
          ))}
        </div>
      ) : null}
    </div>
  );
}

// Names shown of the clips gone; the rest are counted.
const FALTAN_A_LA_VISTA = 8;

// The camera folders against the analysis, as the state tells it: each clip gone with its camera,
// each camera folder gone, the videos not analysed yet, and what mends them; its button opens the
// cameras, the header's resumes the analysis.
function MaterialChanged({ m, t, editarCamaras }) {
  const x = t.material;
  const accion = [m.faltan.length ? x.ponerlos : null, m.sinCarpeta.length ? x.conectar : null, m.sinAnalizar ? x.analizar : null].filter(Boolean).join(" ");
  const resto = m.faltan.length - FALTAN_A_LA_VISTA;
  return (
    <div className="material-cambiado" role="alert">
      <p><b>{x.titulo}</b></p>
      <ul>
        {m.faltan.slice(0, FALTAN_A_LA_VISTA).map((c) => <li key={c.ruta} data-falta={c.ruta}>{x.clip(c.archivo, c.camara)}</li>)}
        {resto > 0 ? <li>{x.mas(resto)}</li> : null}
        {m.sinCarpeta.map((c) => <li key={c.id} data-sin-carpeta={c.id}>{x.carpeta(c.nombre, c.carpeta)}</li>)}
        {m.sinAnalizar ? <li data-sin-analizar={m.sinAnalizar}>{x.sinAnalizar(m.sinAnalizar)}</li> : null}
      </ul>
      <p className="accion">{accion}</p>
      {m.faltan.length || m.sinCarpeta.length ? <button className="boton gris" data-accion="carpetas" onClick={editarCamaras}>{x.apuntar}</button> : null}
    </div>
  );
}

export function JobPanel({ dir, estado, rec, ajeno, idioma, t, seguimiento, pausar, lanzar, verDiscursos, editarCamaras, informar, masAcciones, modoVista = "varios", verMesa }) {
  const [, tic] = useReducer((n) => n + 1, 0);
  const corriendo = Boolean(rec && !rec.fin && !rec.fondo);
  const boton = ajeno ? seguimiento.stop_button(dir) : null;
  const detencion = seguimiento.detenciones.get(dir);
  useEffect(() => {
    if (boton !== "deteniendo" || !detencion) return;
    const h = setTimeout(tic, Math.max(0, detencion.desde + DETENIENDO_MS - Date.now()) + 10);
    return () => clearTimeout(h);
  }, [boton, detencion?.desde]);
  const s = situacion({ estado, rec, ajeno });
  const comando = ajeno ? estado?.trabajo?.comando : rec?.comando || estado?.trabajo?.comando;
  const fin = rec?.fin || estado?.trabajo?.estado;
  const corte = Boolean(estado?.corte);
  const pendientes = estado?.discursos_pendientes || 0;
  const hayMesa = false;
  const listo = estado?.analisis === "listo";
  const siguiente = listo && (comando === "armar" || hayMesa || pendientes === 0) ? "armar" : "analizar";
  const discursosPrimero = !hayMesa && listo && pendientes > 0;
  const tarjeta = !corriendo && !ajeno && s.ultimo ? error_buttons(s.ultimo.comando, s.ultimo.fin, s.ultimo.fin === "error" ? s.ultimo.error : null, corte) : { botones: [] };
  const hayTarjeta = tarjeta.botones.length > 0;
  const f = t.fallo;
  const efectos = {
    seguir: [f.seguir, () => lanzar("analizar")],
    rearmar: [f.rearmar, () => lanzar("armar")],
    reintentar: [t.reintentar, () => lanzar(s.ultimo?.comando || siguiente)],
    mostrar: [f.mostrar, () => window.quelmora?.invoke("plugin:opener|reveal_item_in_dir", { path: dir }).catch(() => {})],
    informar: [t.ayuda.informar, () => informar(texto_de_error(s.ultimo?.error, idioma))],
    conectado: [f.conectado, () => lanzar(s.ultimo?.comando || estado?.trabajo?.comando || siguiente)],
    sinCamara: [f.sinCamara, editarCamaras],
  };
  const textoDetener = { forzar: f.forzar, detener: f.detener, rechazado: f.detener }[boton] || f.deteniendo;
  const minutos = rec?.restante ? rec.restante.map((x) => Math.round(x / 60)) : null;
  const restante = minutos ? format_estimate(minutos, idioma) : null;
  const nombreEtapa = (e) => e.nombre?.[idioma] || e.id;
  const actual = rec?.etapas?.findIndex((e) => e.id === rec.etapa?.id) ?? -1;
  // A job paused or cut short part way: its progress, which the count of whole videos does not show yet.
  const hechos = (estado?.analizados || 0) / Math.max(1, estado?.videos_total || 0);
  const recorrido = !ajeno && !listo && (fin === "pausado" || fin === "interrumpido") ? rec?.global || estado?.trabajo?.global || 0 : 0;
  // Videos without an analysis are news only after an analysis that ended; clips and folders gone always are.
  const material = corriendo || ajeno ? null : material_cambiado(estado);
  const verMaterial = material && (material.faltan.length || material.sinCarpeta.length || ((estado?.analizados || 0) > 0 && fin === "ok"));
  return (
    <section className="panel-trabajo" data-pantalla="trabajo" data-corriendo={corriendo ? "si" : "no"}>
      <header className="cabecera-panel">
        <h2>{comando === "armar" ? t.estados.armando : t.analisisBloque}</h2>
        {estado?.videos_total > 0 ? <p className="sub">{listo ? t.cuentaVideos(estado.videos_total) : t.mirando(estado.videos_total)}</p> : null}
        <div className="acciones">
          {corriendo ? <button className="boton gris" data-accion="pausar" onClick={() => pausar()}>{t.pausar}</button> : null}
          {verMesa ? <button className="boton gris" data-accion="ver-mesa" onClick={verMesa}>{t.mesa.verMesa}</button> : null}
          {ajeno ? (
            <button className="boton gris" data-accion="detener" data-estado={boton} disabled={boton === "deteniendo" || boton === "forzando"}
              onClick={() => seguimiento.stop_leftover_job(dir, boton === "forzar")}>{textoDetener}</button>
          ) : null}
          {!corriendo && !ajeno && !hayTarjeta && !discursosPrimero ? (
            <button className="boton oro" data-accion="retomar" onClick={() => lanzar(siguiente)}>
              {siguiente === "armar" && fin !== "pausado" && fin !== "interrumpido" ? t.armarCorte : t.retomar}
            </button>
          ) : null}
          {!corriendo && !ajeno ? <button className="boton gris" onClick={editarCamaras}>{t.editarCamaras}</button> : null}
          <button className="boton gris chico" data-accion="mas" title={t.masAcciones} aria-label={t.masAcciones} onClick={masAcciones}>⋯</button>
        </div>
      </header>
      {ajeno ? (
        <p className="nota" role={detencion?.rechazo !== undefined || boton === "forzar" ? "alert" : "status"}>
          <b>{f.suelto[comando === "armar" ? "armar" : "analizar"]}</b>
          {corte && boton !== "forzar" ? ` ${f.intacto}` : ""}
          {detencion && detencion.rechazo === undefined && boton === "forzar" ? ` ${corte ? f.noSeDetuvo.conCorte : f.noSeDetuvo.sinCorte}` : ""}
          {detencion?.rechazo === "no_confirmado" ? ` ${f.noConfirmado}` : ""}
          {detencion?.rechazo && typeof detencion.rechazo === "object" ? ` ${detencion.rechazo[idioma] || t.motorNoArranca}` : ""}
        </p>
      ) : null}
      {corriendo && rec.retomado && !rec.enCola ? (
        <p className="nota" role="status"><b>{f.retomado[rec.comando === "armar" ? "armar" : "analizar"]}</b>{corte ? ` ${f.intactoHasta}` : ""}</p>
      ) : null}
      {corriendo && modoVista !== "apagada" ? <LiveView rec={rec} modo={modoVista} t={t} idioma={idioma} /> : null}
      {corriendo ? (
        <div className="ahora">
          <span className="rotulo">{t.ahora}</span>
          <div className="restante"><b>{restante || "…"}</b> <span>{restante ? t.restantes(Math.max(...minutos) <= 1) : t.calculando}</span></div>
          <Barra etapas={rec.etapas} global={rec.global} girando />
          <p className="fase">
            {t.fasesLinea(rec.comando)}
            {rec.total ? ` · ${numero(rec.hecho || 0, idioma)} / ${numero(rec.total, idioma)} ${t.unidad(rec.unidad || "")}` : ""}
          </p>
          {rec.etapas?.length > 1 ? (
            <ol className="etapas">
              {rec.etapas.map((e, i) => (
                <li key={e.id} data-etapa={e.id} className={actual < 0 ? "falta" : i < actual ? "hecho" : i === actual ? "actual" : "falta"}>{nombreEtapa(e)}</li>
              ))}
            </ol>
          ) : null}
          <button className="enlace" onClick={() => informar()}>{t.algoNoAnda}</button>
          <p className="nota-campana">{rec.memoria ? t.memoriaPausa : t.podesCerrar}</p>
        </div>
      ) : (
        <div className="ahora tarjeta">
          <span className="rotulo">{t.ahora}</span>
          <p className="grande">
            {ajeno ? (comando === "armar" ? t.estados.armando : t.estados.analizando)
              : listo ? t.analisisListo : fin === "pausado" ? t.estados.pausado : fin === "interrumpido" ? t.estados.interrumpido : t.estados.falta}
          </p>
          <p className="cifras">{ajeno ? t.recorrido.pct(s.pct) : recorrido > hechos ? t.recorrido.pct(Math.round(recorrido * 100)) : `${estado?.analizados ?? 0} / ${estado?.videos_total ?? 0} videos`}</p>
          <Barra etapas={null} global={ajeno ? estado?.trabajo?.global || 0 : Math.max(hechos, recorrido)} girando={ajeno} />
          {fin === "pausado" ? <p className="nota">{t.notaPausado}</p> : fin === "cancelado" ? <p className="nota">{t.notaCancelado}</p> : null}
        </div>
      )}
      {verMaterial ? <MaterialChanged m={material} t={t} editarCamaras={editarCamaras} /> : null}
      {hayTarjeta ? (
        <div className="tarjeta-fallo" role="alert" data-botones={tarjeta.botones.join(",")}>
          <p>{tarjeta.nota ? f.cortado[tarjeta.nota] : s.ultimo.error?.mensaje?.[idioma]}</p>
          {!tarjeta.nota && s.ultimo.error?.causa ? <p className="causa" data-causa="">{s.ultimo.error.causa}</p> : null}
          {tarjeta.accion && s.ultimo.error?.accion?.[idioma] ? <p className="accion">{s.ultimo.error.accion[idioma]}</p> : null}
          <div className="botones">
            {tarjeta.botones.map((b, i) => (
              <button key={b} data-boton={b} className={`boton ${i === 0 && b !== "informar" ? "oro" : "gris"}`} onClick={efectos[b][1]}>{efectos[b][0]}</button>
            ))}
          </div>
        </div>
      ) : null}
      {pendientes > 0 ? (
        <div className="llamada-discursos">
          <b>{t.discursosListos(pendientes)}</b>
          <button className={`boton ${discursosPrimero ? "oro" : "gris"}`} onClick={verDiscursos}>{t.revisarDiscursos}</button>
        </div>
      ) : null}
    </section>
  );
}
