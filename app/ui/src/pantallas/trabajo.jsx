// The project screen while the engine works on it: the job's stages and progress, the pause,
// stop and resume buttons, the failure card of a job that ended badly, and the speech call-out.
import React, { useEffect, useReducer, useState } from "react";
import { error_buttons } from "../errores.js";
import { situacion } from "../pasos.js";
import { format_estimate, media_url } from "../motor.js";
import { numero } from "../catalogo.js";
import { DETENIENDO_MS } from "../seguimiento.js";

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

// The live view: the mosaic of the clips measured lately, the last frame, and the judged strip.
function LiveView({ rec, modo, t }) {
  const ahora = Date.now();
  const maximo = modo === "ambos" ? 6 : 9;
  const mosaico = Object.entries(rec.mosaico || {})
    .filter(([ruta, e]) => ahora - e.llego < 8000 && !(modo === "ambos" && ruta === rec.vista?.ruta))
    .sort(([a], [b]) => a.localeCompare(b))
    .slice(0, maximo);
  return (
    <div className="visor" data-modo={modo}>
      {(modo === "uno" || modo === "ambos") && rec.vista ? (
        <figure className="visor-cuadro"><Cuadro src={frame_url(rec.vista)} /><figcaption>{sin_ext(rec.vista.archivo)}</figcaption></figure>
      ) : null}
      {modo !== "uno" ? (
        mosaico.length ? (
          <div className="mosaico">
            {mosaico.map(([ruta, e]) => (
              <figure key={ruta} className="baldosa"><Cuadro src={frame_url(e)} /><figcaption>{sin_ext(e.archivo)}</figcaption></figure>
            ))}
          </div>
        ) : <p className="tenue"><span className="ruedita" /> {t.ojos.sinImagen}</p>
      ) : null}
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
    informar: [t.ayuda.informar, () => informar(s.ultimo?.error?.mensaje?.[idioma])],
    conectado: [f.conectado, () => lanzar(s.ultimo?.comando || estado?.trabajo?.comando || siguiente)],
    sinCamara: [f.sinCamara, editarCamaras],
  };
  const textoDetener = { forzar: f.forzar, detener: f.detener, rechazado: f.detener }[boton] || f.deteniendo;
  const restante = rec?.restante ? format_estimate(rec.restante.map((x) => Math.round(x / 60)), idioma) : null;
  const nombreEtapa = (e) => e.nombre?.[idioma] || e.id;
  const actual = rec?.etapas?.findIndex((e) => e.id === rec.etapa?.id) ?? -1;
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
      {corriendo && modoVista !== "apagada" ? <LiveView rec={rec} modo={modoVista} t={t} /> : null}
      {corriendo ? (
        <div className="ahora">
          <span className="rotulo">{t.ahora}</span>
          <div className="restante"><b>{restante || "…"}</b> <span>{restante ? t.restantes : t.calculando}</span></div>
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
          <p className="cifras">{ajeno ? t.recorrido.pct(s.pct) : `${estado?.analizados ?? 0} / ${estado?.videos_total ?? 0} videos`}</p>
          <Barra etapas={null} global={ajeno ? estado?.trabajo?.global || 0 : (estado?.analizados || 0) / Math.max(1, estado?.videos_total || 0)} girando={ajeno} />
          {fin === "pausado" ? <p className="nota">{t.notaPausado}</p> : fin === "cancelado" ? <p className="nota">{t.notaCancelado}</p> : null}
        </div>
      )}
      {hayTarjeta ? (
        <div className="tarjeta-fallo" role="alert" data-botones={tarjeta.botones.join(",")}>
          <p>{tarjeta.nota ? f.cortado[tarjeta.nota] : s.ultimo.error?.mensaje?.[idioma]}</p>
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
