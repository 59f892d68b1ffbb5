// Data sources as the back end lists them.

export interface DataSource {
  id: number;
  source_type: string;
  source_name: string;
  config_json: string | null;
  priority: number;
  last_synced_at: string | null;
  is_enabled: boolean;
}

export interface DataSourceStats {
  source_id: number;
  price_count: number;
}
